#!/usr/bin/python
# -*- coding: utf-8 -*-
# Applies settings to one Quillbox through qbsetup-cli, which runs on the
# control node and reaches the unit over TCP.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: quillbox_settings
short_description: Apply settings to a Quillbox call-record buffer
description:
  - Loads the settings of one Quillbox unit over TCP with C(qbsetup-cli apply --json),
    changes only the settings whose value differs, and checks afterwards that the
    unit shows every value asked for.
  - A unit that already has every value is left alone (no change is sent and it is
    not restarted); the task then reports no change.
  - The module runs qbsetup-cli on the machine that runs the task. Run it on the
    control node, with C(delegate_to) set to C(localhost) or a local connection, one unit per
    inventory host.
version_added: "1.0.0"
options:
  host:
    description: Address or host name of the unit.
    type: str
    required: true
  port:
    description: The unit's service port.
    type: int
    default: 99
  settings:
    description:
      - The settings wanted, with the keys of C(qbsetup-cli set)
        (C(download), C(speed), C(databits), C(parity), C(stopbits), C(flow), C(ip),
        C(port), C(mask), C(gateway), C(access), C(tcpsetup)) and their values.
      - A true or false value of C(tcpsetup) (YAML reads on and off so) means on or off.
    type: dict
    required: true
  net_changes:
    description:
      - Allow changing the network identity (C(ip), C(mask), C(gateway)) over TCP.
        The unit restarts at its new address.
    type: bool
    default: false
  timeout_ms:
    description: TCP connect and read time-out in milliseconds.
    type: int
    default: 2000
  cli:
    description: Path of qbsetup-cli; by default the one found on PATH.
    type: path
notes:
  - Supports check mode (nothing is sent to the unit) and diff mode.
  - Switching C(tcpsetup) off over TCP ends remote administration and is refused.
requirements:
  - qbsetup-cli on the control node
author:
  - QBSetup developers
'''

EXAMPLES = r'''
- name: Serial input of every buffer at 19200 baud, even parity
  quillbox_settings:
    host: "{{ quillbox_host }}"
    settings:
      speed: 19200
      parity: E
  delegate_to: localhost

- name: Download port and IP filter of one unit on a non-standard service port
  quillbox_settings:
    host: 10.0.0.5
    port: 9099
    settings:
      port: 1001
      access: 10.0.0.1
    timeout_ms: 5000
  delegate_to: localhost
'''

RETURN = r'''
changed:
  description: Whether a setting was (in check mode, would be) changed.
  returned: always
  type: bool
diff:
  description: The settings that differ, before and after, with the keys of set.
  returned: always
  type: dict
  contains:
    before:
      description: The values the unit had.
      type: dict
      sample: {"speed": 9600, "parity": "N"}
    after:
      description: The values asked for.
      type: dict
      sample: {"speed": 19200, "parity": "E"}
device:
  description: The unit's settings after the task, as C(qbsetup-cli show --json) gives them.
  returned: when the unit could be loaded
  type: dict
  sample: {"MacAddress": "00:20:4A:8C:11:05", "Speed": 19200, "Parity": "E", "TcpSetup": "On"}
'''

import json
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule


def settings_file(module, settings):
    wanted = {}
    for key, value in settings.items():
        if isinstance(value, bool):
            if key != 'tcpsetup':
                module.fail_json(msg='bad value for %s: %r' % (key, value))
            value = 'on' if value else 'off'
        wanted[key] = value
    handle, path = tempfile.mkstemp(prefix='quillbox-', suffix='.json')
    with os.fdopen(handle, 'w') as f:
        json.dump(wanted, f)
    return path


def last_json_line(text):
    for line in reversed(text.splitlines()):
        line = line.strip()
        if line.startswith('{'):
            try:
                return json.loads(line)
            except ValueError:
                return None
    return None


def main():
    module = AnsibleModule(
        argument_spec=dict(
            host=dict(type='str', required=True),
            port=dict(type='int', default=99),
            settings=dict(type='dict', required=True),
            net_changes=dict(type='bool', default=False),
            timeout_ms=dict(type='int', default=2000),
            cli=dict(type='path'),
        ),
        supports_check_mode=True,
    )
    p = module.params
    cli = p['cli'] or module.get_bin_path('qbsetup-cli', required=True)
    path = settings_file(module, p['settings'])
    try:
        cmd = [cli, '--tcp', '%s:%d' % (p['host'], p['port']), '--timeout', str(p['timeout_ms']),
               '--json', '--quiet', 'apply', path]
        if p['net_changes']:
            cmd.append('--net-changes')
        if module.check_mode:
            cmd.append('--check')
        rc, out, err = module.run_command(cmd)
    finally:
        os.unlink(path)

    result = last_json_line(out)
    if result is None:
        module.fail_json(msg=(err or out).strip() or 'qbsetup-cli failed', rc=rc)
    changes = result.get('changes') or {}
    diff = dict(before=dict((k, v[0]) for k, v in changes.items()),
                after=dict((k, v[1]) for k, v in changes.items()))
    outcome = dict(changed=bool(result.get('changed')), diff=diff)
    if 'device' in result:
        outcome['device'] = result['device']
    if result.get('failed') or rc != 0:
        module.fail_json(msg=result.get('error') or err.strip() or 'qbsetup-cli failed', rc=rc,
                         **outcome)
    module.exit_json(**outcome)


if __name__ == '__main__':
    main()
