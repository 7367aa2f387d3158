#!/usr/bin/python
# -*- coding: utf-8 -*-
# Reads the settings of one Quillbox through qbsetup-cli into facts.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: quillbox_facts
short_description: Read the settings of a Quillbox call-record buffer
description:
  - Loads the settings of one Quillbox unit over TCP with C(qbsetup-cli show --json)
    and returns them as the fact C(quillbox).
  - Runs qbsetup-cli on the machine that runs the task; run it on the control node
    (C(delegate_to) set to C(localhost), or a local connection).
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
  cli:
    description: Path of qbsetup-cli; by default the one found on PATH.
    type: path
notes:
  - Supports check mode; nothing is ever changed.
requirements:
  - qbsetup-cli on the control node
author:
  - QBSetup developers
'''

EXAMPLES = r'''
- name: Read the unit's settings
  quillbox_facts:
    host: "{{ quillbox_host }}"
  delegate_to: localhost

- name: Show its firmware
  debug:
    var: quillbox.Firmware
'''

RETURN = r'''
ansible_facts:
  description: Facts about the unit.
  returned: always
  type: complex
  contains:
    quillbox:
      description: The settings as C(qbsetup-cli show --json) gives them.
      type: dict
      sample: {"Firmware": "HW 2.1 plastic case", "MacAddress": "00:20:4A:8C:11:05",
               "Speed": 9600, "Parity": "N", "IpAddress": "10.0.0.5", "TcpSetup": "On"}
'''

import json

from ansible.module_utils.basic import AnsibleModule


def main():
    module = AnsibleModule(
        argument_spec=dict(
            host=dict(type='str', required=True),
            port=dict(type='int', default=99),
            cli=dict(type='path'),
        ),
        supports_check_mode=True,
    )
    p = module.params
    cli = p['cli'] or module.get_bin_path('qbsetup-cli', required=True)
    rc, out, err = module.run_command(
        [cli, '--tcp', '%s:%d' % (p['host'], p['port']), '--json', '--quiet', 'show'])
    if rc != 0:
        module.fail_json(msg=err.strip() or 'qbsetup-cli failed', rc=rc)
    try:
        facts = json.loads(out)
    except ValueError:
        module.fail_json(msg='qbsetup-cli gave no settings: %s' % out[:200], rc=rc)
    module.exit_json(changed=False, ansible_facts=dict(quillbox=facts))


if __name__ == '__main__':
    main()
