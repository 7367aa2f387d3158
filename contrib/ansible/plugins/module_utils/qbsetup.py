# -*- coding: utf-8 -*-
# Copyright: QBSetup developers
# GNU General Public License v3.0 or later (https://www.gnu.org/licenses/gpl-3.0.txt)
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the modules of tarvon.quillbox share: finding and running qbsetup-cli,
reading its JSON lines, and turning its messages into the modules' words."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
import re

LANGUAGES = ['en', 'cz', 'sk']

# The states of a unit in the tool's results.
STATES = ('changed', 'unchanged', 'would-change', 'failed', 'unverified', 'skipped',
          'not-contacted')


def common_argument_spec():
    """The options every module of the collection takes."""
    return dict(
        host=dict(type='str', required=True),
        port=dict(type='int', default=99),
        timeout_ms=dict(type='int', default=2000),
        lang=dict(type='str', default='en', choices=LANGUAGES),
        cli=dict(type='path'),
    )


def check_common(params):
    """A message naming the option when host, port or timeout_ms cannot be
    right, before the tool is started; None when they are fine."""
    host = params['host'].strip()
    if not host:
        return 'host is empty'
    if any(c.isspace() for c in host) or host.startswith('-'):
        return 'host: "%s" is not an address or a host name' % params['host']
    if not 1 <= params['port'] <= 65535:
        return 'port: %d is not a port number (1..65535)' % params['port']
    if not 100 <= params['timeout_ms'] <= 600000:
        return 'timeout_ms: %d is out of range (100..600000 ms)' % params['timeout_ms']
    return None


def find_cli(module):
    """The qbsetup-cli to run, or None with the module failed."""
    cli = module.params['cli']
    if cli:
        if not (os.path.isfile(cli) and os.access(cli, os.X_OK)):
            return None, 'cli: %s is not a program that can be run' % cli
        return cli, None
    found = module.get_bin_path('qbsetup-cli')
    if not found:
        return None, 'qbsetup-cli was not found on PATH; give its path as cli'
    return found, None


def base_command(cli, params):
    """The tool's options that name the unit and how to talk to it. The
    messages are asked for in the language of the lang option: the control
    node's locale must not change what a playbook reads."""
    return [cli, '--tcp', '%s:%d' % (params['host'].strip(), params['port']),
            '--timeout', str(params['timeout_ms']), '--lang', params['lang']]


def json_objects(text):
    """Every line of text that is a JSON object, in order."""
    objects = []
    for line in text.splitlines():
        line = line.strip()
        if not line.startswith('{'):
            continue
        try:
            value = json.loads(line)
        except ValueError:
            continue
        if isinstance(value, dict):
            objects.append(value)
    return objects


# The tool's command-line words and the options of the modules that stand for
# them, longest first so that "--tcp HOST[:PORT]" goes before "--tcp".
_FLAG_OPTIONS = [
    ('--tcp HOST[:PORT]', 'host and port'),
    ('--net-changes', 'net_changes=true'),
    ('--allow-lockout', 'allow_access_change=true'),
    ('--timeout', 'timeout_ms'),
    ('--lang', 'lang'),
    ('--tcp', 'host and port'),
]
# The tool's summary of a run of units ("1 changed, 0 unchanged, ..."); the
# module reports its one unit itself.
_SUMMARY = re.compile(r'^\d+ changed, \d+ unchanged\b')


def module_words(text):
    """The tool's message in the words of the modules: the option that stands
    for a command-line flag, "settings" for the settings the module handed
    over on standard input, no hint at the tool's --help. The tool's --yes
    stands for the guard of the key its message names."""
    lines = []
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith('Try qbsetup-cli --help') or _SUMMARY.match(line):
            continue
        if line.startswith('qbsetup-cli: '):
            line = line[len('qbsetup-cli: '):]
        for prefix in ('-: ', 'standard input: '):
            if line.startswith(prefix):
                line = 'settings: ' + line[len(prefix):]
        for flag, option in _FLAG_OPTIONS:
            line = line.replace(flag, option)
        if '--yes' in line:
            guard = 'allow_tcpsetup_off' if 'tcpsetup' in line else 'allow_access_change'
            line = re.sub(r'--yes\b', guard + '=true', line)
        lines.append(line)
    return ' '.join(lines)
