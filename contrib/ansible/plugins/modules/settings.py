#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: QBSetup developers (@tarvon)
# GNU General Public License v3.0 or later (https://www.gnu.org/licenses/gpl-3.0.txt)
# SPDX-License-Identifier: GPL-3.0-or-later
# Applies settings to one Quillbox through qbsetup-cli, which runs on the
# control node and reaches the unit over TCP.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: settings
short_description: Apply settings to a Quillbox call-record buffer
description:
  - Loads the settings of one Quillbox unit over TCP with C(qbsetup-cli apply --json),
    changes only the settings whose value differs, and checks afterwards that the
    unit shows every value asked for.
  - A unit that already has every value is left alone (no change is sent and it is
    not restarted); the task then reports no change.
  - The module runs qbsetup-cli on the machine that runs the task. Run it on the
    control node, with C(delegate_to) set to C(localhost) or a local connection, one
    unit per inventory host.
  - A change that was sent but whose result could not be read (the link was lost
    after the restart, another unit answers at the address) fails the task as
    changed, with I(state=unverified); what the unit holds is then not known.
version_added: "1.0.0"
options:
  settings:
    description:
      - The settings wanted, with the keys of C(qbsetup-cli set)
        (C(download), C(speed), C(databits), C(parity), C(stopbits), C(flow), C(ip),
        C(port), C(mask), C(gateway), C(access), C(tcpsetup)) and their values.
      - A true or false value of C(tcpsetup) (YAML reads on and off so) means on or off.
      - C(ip) belongs in the unit's own host variables, never in a group's; every
        unit given it is renumbered to it.
    type: dict
    required: true
  net_changes:
    description:
      - Allow changing the network identity (C(ip), C(mask), C(gateway)) over TCP.
        The unit restarts at its new address.
    type: bool
    default: false
  allow_access_change:
    description:
      - Allow setting the IP filter (C(access)) to an address. The unit then admits
        only that address; a filter that does not admit the control node locks it
        out, and only the serial cable mends that.
      - Without it, an address the unit already has is fine (nothing about the
        filter is sent) and any other fails the task before anything is sent.
        C(0.0.0.0), which switches the filter off, needs no guard.
    type: bool
    default: false
  allow_tcpsetup_off:
    description:
      - Allow switching remote administration off (C(tcpsetup) off). Over TCP that
        is the last session with the unit; only the serial cable switches it on again.
    type: bool
    default: false
notes:
  - Supports check mode (nothing is sent to the unit; I(state=would-change)) and
    diff mode.
  - A change the unit took with a consequence (an IP filter that no longer admits
    the control node) is reported as a warning.
  - For a rolling change over many units use the play keywords C(serial) and
    C(max_fail_percentage); see the collection's README.
attributes:
  check_mode:
    support: full
    details: Nothing is sent to the unit; I(state=would-change) says what would be.
  diff_mode:
    support: full
    details: The keys that differ, before and after.
  platform:
    support: full
    platforms: posix
    details: Runs qbsetup-cli on the machine that runs the task, the control node.
  action_group:
    support: full
    membership: [tarvon.quillbox.quillbox]
extends_documentation_fragment:
  - tarvon.quillbox.connection
  - ansible.builtin.action_common_attributes
  - ansible.builtin.action_common_attributes.actiongroups
requirements:
  - qbsetup-cli on the control node, one whose result lines carry a state (QBSetup 1.0.0 or later)
author:
  - QBSetup developers (@tarvon)
'''

EXAMPLES = r'''
- name: Serial input of every buffer at 19200 baud, even parity
  tarvon.quillbox.settings:
    host: "{{ quillbox_host }}"
    settings:
      speed: 19200
      parity: E
  delegate_to: localhost

- name: Download port and IP filter of one unit on a non-standard service port
  tarvon.quillbox.settings:
    host: 10.0.0.5
    port: 9099
    settings:
      port: 1001
      access: 10.0.0.1
    allow_access_change: true
    timeout_ms: 5000
  delegate_to: localhost
'''

RETURN = r'''
state:
  description:
    - What became of the unit. C(changed) and C(unchanged) as read back from the
      unit; C(would-change) in check mode; C(failed) when nothing was changed or the
      unit refused a value; C(unverified) when a change was sent but its result could
      not be read; C(skipped) and C(not-contacted) as the tool names them.
  returned: always
  type: str
  choices: [changed, unchanged, would-change, failed, unverified, skipped, not-contacted]
  sample: changed
reason:
  description:
    - Why the unit did not end C(changed) or C(unchanged), as a word a playbook can test
      (C(no-answer), C(connect-refused), C(ip-filter), C(tcp-setup-off), C(refused-value),
      C(lost-line), C(other-unit), C(not-restarted), C(interrupted), ...), or what needs a
      look after a change (C(locked-out)); null otherwise. C(qbsetup-cli --help) lists them.
  returned: always
  type: str
  sample: ip-filter
changes:
  description: The keys that differ (that differed, in check mode), each with its value
    before and the value asked for; empty when nothing differs, null when that is not
    known (the unit was not loaded).
  returned: always
  type: dict
  sample: {"speed": [9600, 19200], "parity": ["N", "E"]}
device:
  description: The unit's settings after the task (in check mode, the ones it has), as
    C(qbsetup-cli show --json) gives them; null when the unit could not be loaded or
    what it holds after a change is not known (I(state=unverified)).
  returned: always
  type: dict
  sample: {"mac": "00:20:4A:8C:11:05", "speed": 19200, "parity": "E", "tcpsetup": "on",
           "Speed": 19200}
mac:
  description: The unit's MAC address; null when the unit could not be loaded.
  returned: always
  type: str
  sample: "00:20:4A:8C:11:05"
firmware:
  description: The unit's firmware as its menu shows it; null when the unit could not be loaded.
  returned: always
  type: str
  sample: "HW 2.1 plastic case"
rc:
  description: The exit code of qbsetup-cli.
  returned: when qbsetup-cli ran
  type: int
  sample: 0
diff:
  description: The keys that differ, before and after, with the keys of I(settings).
  returned: in diff mode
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
'''

import json
import socket

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tarvon.quillbox.plugins.module_utils.qbsetup import (
    STATES, base_command, check_common, common_argument_spec, find_cli, json_objects,
    module_words)

# The keys of the tool's settings table (device/settings_table.cpp), held to
# it by tests/cli/settings_lists_test.cpp.
KEYS = ('download', 'speed', 'databits', 'parity', 'stopbits', 'flow', 'ip', 'port', 'mask',
        'gateway', 'access', 'tcpsetup')
NETWORK_IDENTITY = ('ip', 'mask', 'gateway')
# Results that end the task as failed.
FAILED_STATES = ('failed', 'unverified', 'not-contacted')


def wanted_settings(settings):
    """The settings as the tool's apply reads them, or a message naming the key."""
    wanted = {}
    for name, value in settings.items():
        key = str(name).lower()
        if key not in KEYS:
            return None, 'settings: unknown key "%s" (expected %s)' % (name, ', '.join(KEYS))
        if key in wanted:
            return None, 'settings: the key %s is given twice' % key
        if isinstance(value, bool):
            if key != 'tcpsetup':
                return None, 'settings: bad value for %s: %s' % (key, 'true' if value else 'false')
            value = 'on' if value else 'off'
        elif value is None:
            return None, 'settings: %s has no value' % key
        wanted[key] = value
    if not wanted:
        return None, 'settings is empty: give at least one key'
    return wanted, None


def guard_refusal(wanted, params):
    """The guard a setting needs and was not given, named by its option, or None.
    These are refused before the tool runs, as it would refuse them itself."""
    for key in NETWORK_IDENTITY:
        if key in wanted and not params['net_changes']:
            return ('settings: changing %s over TCP needs net_changes=true (the unit restarts '
                    'at its new address)' % key)
    if str(wanted.get('tcpsetup', '')).lower() == 'off' and not params['allow_tcpsetup_off']:
        return ('settings: tcpsetup off ends remote administration of the unit over TCP; only '
                'the serial cable switches it on again. Set allow_tcpsetup_off=true for that')
    return None


def empty_result():
    return dict(changed=False, state='failed', reason=None, changes=None, device=None, mac=None,
                firmware=None)


def unit_result(line):
    """The module's result from the tool's line for the unit, or None when the
    line has no state the module knows."""
    state = line.get('state')
    if state not in STATES or not isinstance(line.get('changed'), bool):
        return None
    changes = line.get('changes')
    device = line.get('device')
    if state == 'unverified' or not isinstance(device, dict):
        # After a change that was not seen back, the last screen read is the
        # one before it: it does not tell what the unit holds now.
        device = None
    reason = line.get('reason')
    return dict(changed=line['changed'], state=state,
                reason=reason if isinstance(reason, str) else None,
                changes=changes if isinstance(changes, dict) else None, device=device,
                mac=line.get('mac') or None, firmware=line.get('firmware') or None)


def local_address(host, port):
    """The address this machine reaches the unit from, or None. A datagram
    socket picks its route without sending anything."""
    try:
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            sock.connect((host, port))
            return sock.getsockname()[0]
        finally:
            sock.close()
    except (OSError, socket.error):
        return None


def run_apply(module, cli, wanted, check, yes):
    """One apply of the tool: its exit code, the unit's line (None when it
    gave none) and what it said on standard error."""
    p = module.params
    cmd = base_command(cli, p) + ['--json', '--quiet', 'apply', '-']
    if p['net_changes']:
        cmd.append('--net-changes')
    if yes:
        cmd.append('--yes')
        # The filter was asked for with allow_access_change: a unit that then
        # keeps the control node out is the change asked for, told as a
        # warning, not a failure of the tool.
        if p['allow_access_change']:
            cmd.append('--allow-lockout')
    if check:
        cmd.append('--check')
    # The settings go on standard input: no file of the module's own is left
    # behind, and none is named in a message.
    rc, out, err = module.run_command(cmd, data=json.dumps(wanted))
    lines = [o for o in json_objects(out) if 'host' in o]
    return rc, (lines[-1] if lines else None), err


def main():
    spec = common_argument_spec()
    spec.update(
        settings=dict(type='dict', required=True),
        net_changes=dict(type='bool', default=False),
        allow_access_change=dict(type='bool', default=False),
        allow_tcpsetup_off=dict(type='bool', default=False),
    )
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    p = module.params
    result = empty_result()

    wanted, error = wanted_settings(p['settings'])
    error = error or check_common(p) or guard_refusal(wanted, p)
    cli = None
    if not error:
        cli, error = find_cli(module)
    if error:
        module.fail_json(msg=error, **result)

    # The tool's --yes answers both of its questions (an IP filter, TCP setup
    # off); it is given only when each guarded key asked for is allowed by
    # its own option. A filter that switches itself off (0.0.0.0) locks
    # nobody out and needs no guard.
    tcpsetup_off = str(wanted.get('tcpsetup', '')).lower() == 'off'
    filter_on = 'access' in wanted and str(wanted['access']) != '0.0.0.0'
    if filter_on and not p['allow_access_change']:
        # A filter the unit already has is no change; any other is refused.
        # The check sends nothing, so its --yes lets nothing through.
        rc, line, err = run_apply(module, cli, wanted, True, True)
        checked = unit_result(line) if line is not None else None
        if checked is None or checked['state'] in FAILED_STATES:
            module.fail_json(msg=failure_message(line, checked, err, rc), rc=rc,
                             **(checked or result))
        result.update(checked)
        if 'access' in (result['changes'] or {}):
            before, after = result['changes']['access']
            result.update(changed=False, state='failed', reason=None)
            local = local_address(p['host'].strip(), p['port'])
            lockout = ''
            if local and local != after:
                lockout = ('; the control node reaches the unit from %s, which the filter would '
                           'keep out' % local)
            module.fail_json(
                msg=('settings: changing the IP filter (access) from %s to %s can lock the '
                     'control node out of the unit%s; set allow_access_change=true for that'
                     % (before, after, lockout)), rc=rc, **result)
        # The unit has that filter: the run goes on without it, so that
        # nothing about the filter can be typed.
        del wanted['access']
        filter_on = False
        if not wanted or module.check_mode:
            finish(module, result, rc, line, err)
    yes = tcpsetup_off or filter_on
    rc, line, err = run_apply(module, cli, wanted, module.check_mode, yes)
    checked = unit_result(line) if line is not None else None
    if checked is None:
        module.fail_json(msg=failure_message(line, None, err, rc), rc=rc, **result)
    result.update(checked)
    finish(module, result, rc, line, err)


def finish(module, result, rc, line, err):
    """Ends the task with the unit's result: failed for a unit that does not
    hold what was asked (or that is not known), skipped, or done."""
    result['rc'] = rc
    if module._diff:
        changes = result['changes'] or {}
        result['diff'] = dict(before=dict((k, v[0]) for k, v in changes.items()),
                              after=dict((k, v[1]) for k, v in changes.items()))
    state = result['state']
    if state in FAILED_STATES or (rc != 0 and state != 'skipped'):
        module.fail_json(msg=failure_message(line, result, err, rc), **result)
    if line.get('warning'):
        warning = module_words(line['warning'])
        module.warn(warning[len('warning: '):] if warning.startswith('warning: ') else warning)
    if state == 'skipped':
        module.exit_json(skipped=True, msg=module_words(line.get('error') or 'skipped'), **result)
    module.exit_json(**result)


def failure_message(line, checked, err, rc):
    """Why the task failed, in the modules' words; for a change whose result
    is not known, that the unit must be looked at again."""
    said = module_words((line or {}).get('error') or '') or module_words(err)
    if line is not None and checked is None:
        said = ('qbsetup-cli gave no state for the unit; it is older than this collection. %s'
                % said).strip()
    if not said:
        said = 'qbsetup-cli ended with exit code %d' % rc
    if checked is not None and checked['state'] == 'unverified':
        said = ('a change was sent, but what the unit holds now could not be read: %s '
                '(read it again with tarvon.quillbox.facts)' % said)
    return said


if __name__ == '__main__':
    main()
