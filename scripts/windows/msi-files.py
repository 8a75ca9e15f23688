#!/usr/bin/env python3
"""Writes the two include files of packaging/windows/kv7143-upgrade.wxs from a
folder: program-files.wxi, every file of the folder below INSTALLDIR, one
component each; program-components.wxi, the references to those components.

Usage: msi-files.py FOLDER OUT_DIR

Sources are named relative to OUT_DIR, where wixl is to run (the wixl of
Debian 12 finds no file by an absolute path). Each component's GUID is derived from the file's path in the folder, so that
every build names the same file with the same component; its key is a value
under HKCU (Windows Installer's rule for files in a user's profile), and the
first component of each directory removes that directory on uninstall when
the package's files were all it held.
"""
import os
import re
import sys
import uuid
from xml.sax.saxutils import quoteattr

# The namespace of the component GUIDs; never to change, or an upgrade would
# see other components.
NAMESPACE = uuid.UUID("53455473-5BB8-4D22-A38D-DB69D142B9F7")
REGISTRY_KEY = r"Software\kv7143-upgrade\Files"


def identifier(prefix, relative):
    # Windows Installer identifiers: letters, digits, underscores and periods,
    # 72 characters at most; a hash keeps long or similar paths apart.
    digest = uuid.uuid5(NAMESPACE, relative).hex[:8]
    return f"{prefix}_{re.sub(r'[^A-Za-z0-9_.]', '_', relative)[:50]}_{digest}"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: msi-files.py FOLDER OUT_DIR")
    folder, out = sys.argv[1], sys.argv[2]
    files_xml, refs_xml = [], []

    def directory(path, relative, depth):
        indent = "  " * depth
        entries = sorted(os.listdir(path))
        first = True
        for name in entries:
            full = os.path.join(path, name)
            if not os.path.isfile(full):
                continue
            rel = f"{relative}/{name}" if relative else name
            component = identifier("c", rel)
            guid = str(uuid.uuid5(NAMESPACE, rel)).upper()
            files_xml.append(f'{indent}<Component Id="{component}" Guid="{guid}">')
            files_xml.append(f'{indent}  <File Id="{identifier("f", rel)}" Name={quoteattr(name)} '
                             f'Source={quoteattr(os.path.relpath(full, out))}/>')
            if first:
                remove = identifier("rm", relative or "INSTALLDIR")
                files_xml.append(f'{indent}  <RemoveFolder Id="{remove}" On="uninstall"/>')
                first = False
            files_xml.append(f'{indent}  <RegistryValue Root="HKCU" Key={quoteattr(REGISTRY_KEY)} '
                             f'Name={quoteattr(rel)} Type="integer" Value="1" KeyPath="yes"/>')
            files_xml.append(f"{indent}</Component>")
            refs_xml.append(f'<ComponentRef Id="{component}"/>')
        for name in entries:
            full = os.path.join(path, name)
            if os.path.isdir(full):
                rel = f"{relative}/{name}" if relative else name
                files_xml.append(f'{indent}<Directory Id="{identifier("d", rel)}" Name={quoteattr(name)}>')
                directory(full, rel, depth + 1)
                files_xml.append(f"{indent}</Directory>")

    directory(folder, "", 0)
    if not refs_xml:
        sys.exit(f"msi-files.py: {folder} holds no files")
    for name, lines in (("program-files.wxi", files_xml), ("program-components.wxi", refs_xml)):
        with open(os.path.join(out, name), "w", encoding="utf-8") as include:
            include.write('<?xml version="1.0" encoding="utf-8"?>\n<Include>\n')
            include.write("".join(f"  {line}\n" for line in lines))
            include.write("</Include>\n")


main()
