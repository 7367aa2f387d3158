# -*- coding: utf-8 -*-
# Copyright: QBSetup developers
# GNU General Public License v3.0 or later (https://www.gnu.org/licenses/gpl-3.0.txt)
# SPDX-License-Identifier: GPL-3.0-or-later
# An inventory of the Quillbox units that qbsetup-cli discover finds on the
# networks given.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
name: discover
short_description: Quillbox units found on given networks
description:
  - Runs C(qbsetup-cli discover --json) on the control node for each network given and
    makes every unit that answers an inventory host, in the group I(group).
  - A unit that refuses administration over TCP (its IP filter keeps the control node
    out, or its TCP/IP setup is off) is a host too, with I(quillbox_state) saying so,
    and without settings.
  - Each host gets C(quillbox_host), C(quillbox_port), C(quillbox_mac),
    C(quillbox_firmware), C(quillbox_state) (C(unit), C(ip-filter) or
    C(tcp-setup-off)) and C(quillbox_error) (why a unit refuses; empty otherwise); a
    unit that answered also C(quillbox) with its settings as C(tarvon.quillbox.facts)
    returns them. The modules run on the control node, so every host also gets
    C(ansible_connection=local) and the control node's Python, unless
    I(local_connection) is false.
  - The configuration file's name must end in C(quillbox.yml) or C(quillbox.yaml).
  - A discovery of a large network takes a few seconds; with I(cache) the result is
    kept and used again until I(cache_timeout) runs out
    (C(ansible-playbook --flush-cache), or removing the cache, searches again).
version_added: "1.1.0"
author:
  - QBSetup developers (@tarvon)
requirements:
  - qbsetup-cli on the control node
extends_documentation_fragment:
  - constructed
  - inventory_cache
options:
  plugin:
    description: The name of this plugin; it makes the file one of its configurations.
    required: true
    type: str
    choices: [tarvon.quillbox.discover]
  networks:
    description:
      - What to search, each as C(qbsetup-cli discover) takes it, an address, a range
        of last octets (C(10.0.0.20-40)) or a block of C(/16) to C(/32).
    required: true
    type: list
    elements: str
  port:
    description: The units' service port.
    type: int
    default: 99
  timeout_ms:
    description: TCP connect and read time-out of the search in milliseconds (100 to 600000).
    type: int
    default: 2000
  parallel:
    description: Addresses tried at a time; by default the tool's own (256).
    type: int
  name_by:
    description:
      - What names each host. C(mac) names it by its MAC address written with C(-) as
        C(backup) names its file (C(00-20-4A-8C-11-05)), which stays when the unit is
        renumbered; C(address) by the address where it was found. A unit whose MAC
        address is not known (it refuses administration), or that shows the MAC address
        of another unit found, is named by its address.
    type: str
    choices: [mac, address]
    default: mac
  group:
    description: The group every unit found is put in.
    type: str
    default: quillboxes
  local_connection:
    description:
      - Give every host C(ansible_connection=local) and the control node's Python, so
        that the collection's modules run where C(qbsetup-cli) is.
    type: bool
    default: true
  cli:
    description: Path of qbsetup-cli; by default the one found on PATH.
    type: path
'''

EXAMPLES = r'''
# quillbox.yml; ansible-inventory -i quillbox.yml --graph
plugin: tarvon.quillbox.discover
networks:
  - 10.0.0.0/24
  - 10.0.1.20-40
cache: true
cache_plugin: ansible.builtin.jsonfile
cache_connection: ~/.cache/quillbox-inventory
cache_timeout: 3600
keyed_groups:
  - key: quillbox_state
    prefix: state
'''

import json
import os
import shutil
import subprocess

from ansible.errors import AnsibleParserError
from ansible.module_utils.common.text.converters import to_native, to_text
from ansible.plugins.inventory import BaseInventoryPlugin, Cacheable, Constructable
from ansible.utils.display import Display

display = Display()

# Exit codes of qbsetup-cli discover: 0 units found, 3 none; anything else is
# a failure of the search itself (2: a network it does not take).
_FOUND = 0
_NONE_FOUND = 3


def _mac(unit):
    """The unit's MAC address: mac (discover.schema.json), MacAddress before."""
    return unit.get('mac') or unit.get('MacAddress') or ''


def _state(unit):
    """unit for a unit that answered (state found), else the refusal's word."""
    state = unit.get('state')
    return 'unit' if state in (None, 'found') else state


class InventoryModule(BaseInventoryPlugin, Constructable, Cacheable):
    NAME = 'tarvon.quillbox.discover'

    def verify_file(self, path):
        return super(InventoryModule, self).verify_file(path) and path.endswith(
            ('quillbox.yml', 'quillbox.yaml'))

    def parse(self, inventory, loader, path, cache=True):
        super(InventoryModule, self).parse(inventory, loader, path, cache)
        self._read_config_data(path)
        cache_key = self.get_cache_key(path)
        use_cache = self.get_option('cache') and cache
        units = None
        if use_cache:
            try:
                units = self._cache[cache_key]
            except KeyError:
                units = None
        if units is None:
            units = self._discover()
            if self.get_option('cache'):
                self._cache[cache_key] = units
        self._populate(units)

    def _cli(self):
        cli = self.get_option('cli')
        if cli:
            if not (os.path.isfile(cli) and os.access(cli, os.X_OK)):
                raise AnsibleParserError('cli: %s is not a program that can be run' % cli)
            return cli
        found = shutil.which('qbsetup-cli')
        if not found:
            raise AnsibleParserError('qbsetup-cli was not found on PATH; give its path as cli')
        return found

    def _discover(self):
        """Every line qbsetup-cli discover gave for the networks, in order."""
        timeout = self.get_option('timeout_ms')
        if not 100 <= timeout <= 600000:
            raise AnsibleParserError('timeout_ms: %d is out of range (100..600000 ms)' % timeout)
        port = self.get_option('port')
        if not 1 <= port <= 65535:
            raise AnsibleParserError('port: %d is not a port number (1..65535)' % port)
        cli = self._cli()
        units = []
        for network in self.get_option('networks'):
            network = to_text(network).strip()
            if not network or network.startswith('-'):
                raise AnsibleParserError('networks: "%s" is not a network' % network)
            command = [cli, '--lang', 'en', '--quiet', '--json', '--port', str(port),
                       '--timeout', str(timeout), 'discover', network]
            if self.get_option('parallel'):
                command[1:1] = ['--parallel', str(self.get_option('parallel'))]
            try:
                run = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, check=False)
            except OSError as e:
                raise AnsibleParserError('%s could not be started: %s' % (cli, to_native(e)))
            err = to_text(run.stderr, errors='surrogate_or_replace').strip()
            if run.returncode not in (_FOUND, _NONE_FOUND):
                said = err[len('qbsetup-cli: '):] if err.startswith('qbsetup-cli: ') else err
                raise AnsibleParserError('networks: %s: %s' % (
                    network, said or 'qbsetup-cli ended with exit code %d' % run.returncode))
            for line in to_text(run.stdout, errors='surrogate_or_replace').splitlines():
                line = line.strip()
                if not line.startswith('{'):
                    continue
                try:
                    unit = json.loads(line)
                except ValueError:
                    continue
                # An open port where no unit answered (--verbose) is no host.
                if isinstance(unit, dict) and unit.get('host') and unit.get('state') != 'no-unit':
                    units.append(unit)
        return units

    def _populate(self, units):
        group = self.inventory.add_group(self.get_option('group'))
        strict = self.get_option('strict')
        seen = {}
        for unit in units:
            if _mac(unit):
                seen.setdefault(_mac(unit).upper(), []).append(unit['host'])
        for mac, hosts in sorted(seen.items()):
            if len(hosts) > 1:
                display.warning('%s units show the MAC address %s (at %s); each is named by '
                                     'its address' % (len(hosts), mac, ', '.join(hosts)))
        for unit in units:
            mac = _mac(unit)
            if self.get_option('name_by') == 'mac' and mac and len(seen[mac.upper()]) == 1:
                name = mac.replace(':', '-').upper()
            else:
                name = unit['host']
            name = self.inventory.add_host(name, group=group)
            # The settings as the facts module returns them (show --json):
            # device; a tool before 1.1 wrote them at the top of the line.
            settings = unit.get('device')
            if not isinstance(settings, dict):
                settings = dict((k, v) for k, v in unit.items()
                                if k not in ('host', 'port', 'state', 'error', 'mac', 'firmware',
                                             'device'))
            variables = dict(
                quillbox_host=unit['host'],
                quillbox_port=unit.get('port'),
                quillbox_mac=mac or None,
                quillbox_firmware=unit.get('firmware') or unit.get('Firmware') or None,
                quillbox_state=_state(unit),
                quillbox_error=unit.get('error') or '',
            )
            if settings:
                variables['quillbox'] = settings
            if self.get_option('local_connection'):
                variables['ansible_connection'] = 'local'
                variables['ansible_python_interpreter'] = '{{ ansible_playbook_python }}'
            for key, value in variables.items():
                self.inventory.set_variable(name, key, value)
            self._set_composite_vars(self.get_option('compose'), variables, name, strict=strict)
            self._add_host_to_composed_groups(self.get_option('groups'), variables, name,
                                              strict=strict)
            self._add_host_to_keyed_groups(self.get_option('keyed_groups'), variables, name,
                                           strict=strict)
