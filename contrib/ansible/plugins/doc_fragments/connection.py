# -*- coding: utf-8 -*-
# Copyright: QBSetup developers
# GNU General Public License v3.0 or later (https://www.gnu.org/licenses/gpl-3.0.txt)
# SPDX-License-Identifier: GPL-3.0-or-later
# The options every module of the collection takes for reaching one unit
# (module_utils/qbsetup.py's common_argument_spec).

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r'''
options:
  host:
    description: Address or host name of the unit.
    type: str
    required: true
  port:
    description: The unit's service port.
    type: int
    default: 99
  timeout_ms:
    description: TCP connect and read time-out in milliseconds (100 to 600000).
    type: int
    default: 2000
  lang:
    description:
      - Language of the messages of qbsetup-cli; English whatever the locale of the
        control node unless asked otherwise.
    type: str
    choices: [en, cz, sk]
    default: en
  cli:
    description: Path of qbsetup-cli; by default the one found on PATH.
    type: path
'''
