#!/usr/bin/env python3
"""Describes a PE file as pefile reads it, one fact per line, for the language-library interop test."""
import sys
import xml.etree.ElementTree as ET

import pefile

pe = pefile.PE(sys.argv[1])
fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
print("machine", fh.Machine)
print("dll", int(pe.is_dll()))
print("pe32", int(oh.Magic == 0x10B))
print("entry", oh.AddressOfEntryPoint)
print("subsystem", oh.Subsystem)
print("os_version %d.%d" % (oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion))
print("subsystem_version %d.%d" % (oh.MajorSubsystemVersion, oh.MinorSubsystemVersion))
print("checksum_ok", int(oh.CheckSum == pe.generate_checksum()))
for name in ("IMAGE_DIRECTORY_ENTRY_IMPORT", "IMAGE_DIRECTORY_ENTRY_EXPORT"):
    d = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY[name]]
    print(name, d.VirtualAddress, d.Size)
print("has_import", int(hasattr(pe, "DIRECTORY_ENTRY_IMPORT")))
print("has_export", int(hasattr(pe, "DIRECTORY_ENTRY_EXPORT")))
for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    for rid in rtype.directory.entries:
        for lang in rid.directory.entries:
            print("resource", rtype.id, rid.id, lang.id)
            data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
            if rtype.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]:
                root = ET.fromstring(data)
                ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3"}
                level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", ns)
                print("manifest", root.get("manifestVersion"), level.get("level"), level.get("uiAccess"))
        for sid, text in sorted(getattr(rid.directory, "strings", {}).items()):
            print("string", sid, text.encode("utf-16-le").hex())
