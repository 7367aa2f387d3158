#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: QBSetup developers (@tarvon)
# GNU General Public License v3.0 or later (https://www.gnu.org/licenses/gpl-3.0.txt)
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads the settings of one Quillbox through qbsetup-cli into facts.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: facts
short_description: Read the settings of a Quillbox call-record buffer
description:
  - Loads the settings of one Quillbox unit over TCP with C(qbsetup-cli show --json)
    and returns them as the fact C(quillbox).
  - Runs qbsetup-cli on the machine that runs the task; run it on the control node
    (C(delegate_to) set to C(localhost), or a local connection).
version_added: "1.0.0"
notes:
  - Supports check mode; nothing is ever changed.
attributes:
  check_mode:
    support: full
    details: The unit is only read, in check mode as otherwise.
  diff_mode:
    support: none
  platform:
    support: full
    platforms: posix
    details: Runs qbsetup-cli on the machine that runs the task, the control node.
  action_group:
    support: full
    membership: [tarvon.quillbox.quillbox]
  facts:
    support: full
extends_documentation_fragment:
  - tarvon.quillbox.connection
  - ansible.builtin.action_common_attributes
  - ansible.builtin.action_common_attributes.actiongroups
  - ansible.builtin.action_common_attributes.facts
requirements:
  - qbsetup-cli on the control node
author:
  - QBSetup developers (@tarvon)
'''

EXAMPLES = r'''
- name: Read the unit's settings
  tarvon.quillbox.facts:
    host: "{{ quillbox_host }}"
  delegate_to: localhost

- name: Show its firmware
  ansible.builtin.debug:
    var: quillbox.Firmware
'''

RETURN = r'''
ansible_facts:
  description: Facts about the unit.
  returned: when the unit could be loaded
  type: complex
  contains:
    quillbox:
      description: The settings as C(qbsetup-cli show --json) gives them, each by its key of
        C(set) in the words it takes (C(speed), C(parity), C(tcpsetup)); the names of the
        first versions (C(Speed), C(TcpSetup)) stay beside them as aliases.
      type: dict
      sample: {"firmware": "HW 2.1 plastic case", "mac": "00:20:4A:8C:11:05", "speed": 9600,
               "parity": "N", "ip": "10.0.0.5", "tcpsetup": "on", "Speed": 9600}
rc:
  description: The exit code of qbsetup-cli.
  returned: when qbsetup-cli ran
  type: int
  sample: 3
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tarvon.quillbox.plugins.module_utils.qbsetup import (
    base_command, check_common, common_argument_spec, find_cli, json_objects, module_words)


def main():
    module = AnsibleModule(argument_spec=common_argument_spec(), supports_check_mode=True)
    p = module.params
    error = check_common(p)
    cli = None
    if not error:
        cli, error = find_cli(module)
    if error:
        module.fail_json(msg=error)
    rc, out, err = module.run_command(base_command(cli, p) + ['--json', '--quiet', 'show'])
    objects = json_objects(out)
    if rc != 0 or not objects:
        module.fail_json(msg=module_words(err) or 'qbsetup-cli gave no settings (exit code %d)'
                         % rc, rc=rc)
    facts = objects[-1]
    # A result line of the tool's many-unit form carries the settings under
    # "device".
    if isinstance(facts.get('device'), dict) and 'state' in facts:
        facts = facts['device']
    module.exit_json(changed=False, rc=rc, ansible_facts=dict(quillbox=facts))


if __name__ == '__main__':
    main()
