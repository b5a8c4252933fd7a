#!/usr/bin/env python3
# What Windows and its users read from vesk.exe without running it (python3-pefile): the DLLs it
# imports, and with --resources the subsystem, the manifest, the icon group and the version details.
#   check_exe.py EXE [--resources VERSION COMMIT ICON-SIZES]
#       ICON-SIZES: the icon's sizes in pixels, comma-separated ("16,32,256")
# Prints each failed check; status 1 when any failed.
import sys
import xml.etree.ElementTree as ET

import pefile

# DLLs that every Windows 10 and 11 has in System32 (lower case).
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "cfgmgr32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll",
    "d3d9.dll", "d3d11.dll", "dbghelp.dll", "dinput8.dll", "dwmapi.dll", "dxgi.dll", "gdi32.dll",
    "hid.dll", "imm32.dll", "iphlpapi.dll", "kernel32.dll", "msimg32.dll", "msvcrt.dll",
    "normaliz.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll", "opengl32.dll", "rpcrt4.dll",
    "secur32.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "userenv.dll",
    "usp10.dll", "uxtheme.dll", "version.dll", "winmm.dll", "wldap32.dll", "ws2_32.dll",
}

RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
WINDOWS_GUI = 2
WIN10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"

failures = []


def expect(ok, what):
    if not ok:
        failures.append(what)


def imports(pe):
    names = [e.dll.decode().lower() for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    expect(names, "no imports at all (not a program built by this project?)")
    for n in names:
        expect(n in SYSTEM_DLLS or n.startswith("api-ms-win-"), f"imports {n}, which is not part of Windows")


def resource(pe, kind):
    """The (id, data) of each resource of that type, in the file's order."""
    out = []
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for t in root.entries if root else []:
        if t.id != kind:
            continue
        for name in t.directory.entries:
            for lang in name.directory.entries:
                d = lang.data.struct
                out.append((name.id, pe.get_data(d.OffsetToData, d.Size)))
    return out


def manifest(pe):
    found = resource(pe, RT_MANIFEST)
    expect(len(found) == 1 and found[0][0] == 1, f"one manifest, id 1, expected: found {[i for i, _ in found]}")
    if not found:
        return
    root = ET.fromstring(found[0][1])

    def texts(tag):
        return [e.text.strip() for e in root.iter() if e.tag.endswith("}" + tag) and e.text]

    os_ids = [e.get("Id") for e in root.iter() if e.tag.endswith("}supportedOS")]
    expect(WIN10_AND_11 in os_ids, f"manifest: supportedOS of Windows 10 and 11 missing ({os_ids})")
    expect(texts("dpiAwareness") == ["PerMonitorV2"], f"manifest: dpiAwareness {texts('dpiAwareness')}")
    expect(texts("dpiAware") == ["true/pm"], f"manifest: dpiAware {texts('dpiAware')}")
    expect(texts("longPathAware") == ["true"], f"manifest: longPathAware {texts('longPathAware')}")
    expect(texts("activeCodePage") == ["UTF-8"], f"manifest: activeCodePage {texts('activeCodePage')}")
    deps = [(e.get("name"), e.get("version")) for e in root.iter() if e.tag.endswith("}assemblyIdentity")]
    expect(("Microsoft.Windows.Common-Controls", "6.0.0.0") in deps, f"manifest: Common Controls 6 missing ({deps})")
    levels = [e.get("level") for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    expect(levels == ["asInvoker"], f"manifest: requestedExecutionLevel {levels}")


def icon(pe, sizes):
    groups = resource(pe, RT_GROUP_ICON)
    expect(groups, "no icon group")
    if not groups:
        return
    data = groups[0][1]
    count = int.from_bytes(data[4:6], "little")
    got, ids = [], []
    for i in range(count):
        e = data[6 + 14 * i:20 + 14 * i]
        w, h = e[0] or 256, e[1] or 256
        expect(w == h, f"icon: a {w}x{h} picture is not square")
        got.append(w)
        ids.append(int.from_bytes(e[12:14], "little"))
    expect(sorted(got) == sorted(sizes), f"icon: the first group holds {sorted(got)}, not {sorted(sizes)}")
    pictures = {i for i, _ in resource(pe, RT_ICON)}
    expect(set(ids) <= pictures, f"icon: pictures {sorted(set(ids) - pictures)} of the group are missing")


def version(pe, name, commit):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    expect(strings.get("ProductName") == "vesk launcher", f"version: ProductName {strings.get('ProductName')!r}")
    expect(strings.get("FileVersion") == name, f"version: FileVersion {strings.get('FileVersion')!r}")
    pv = strings.get("ProductVersion", "")
    expect(name in pv and commit in pv, f"version: ProductVersion {pv!r} lacks {name} or {commit}")
    expect(strings.get("FileDescription"), "version: no FileDescription")
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    expect(fixed is not None, "version: no fixed file info")
    nums = name.lstrip("v").split(".")
    if fixed is not None and len(nums) == 3 and all(n.isdigit() for n in nums):
        a, b, c = map(int, nums)
        expect((fixed.FileVersionMS, fixed.FileVersionLS) == (a << 16 | b, c << 16),
               f"version: the fixed file version is not {a}.{b}.{c}.0")


def main(argv):
    if len(argv) not in (1, 5) or (len(argv) == 5 and argv[1] != "--resources"):
        sys.exit("usage: check_exe.py EXE [--resources VERSION COMMIT ICON-SIZES]")
    pe = pefile.PE(argv[0])
    imports(pe)
    if len(argv) == 5:
        expect(pe.OPTIONAL_HEADER.Subsystem == WINDOWS_GUI,
               f"subsystem {pe.OPTIONAL_HEADER.Subsystem}, not Windows GUI ({WINDOWS_GUI})")
        manifest(pe)
        icon(pe, [int(s) for s in argv[4].split(",")])
        version(pe, argv[2], argv[3])
    for f in failures:
        print(f"{argv[0]}: {f}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
