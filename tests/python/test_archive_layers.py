"""The ZIP and tar layers of the model container, checked against Python's zipfile and tarfile."""
import io
import os
import stat
import struct
import tarfile
import zipfile
import zlib

import pytest

import _tarvik_archive_check as arc


def make_tar(members, fmt=tarfile.USTAR_FORMAT):
    """A tar written by tarfile: members are (name, data) or (name, TarInfo type, linkname)."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=fmt) as tar:
        for member in members:
            info = tarfile.TarInfo(member[0])
            if len(member) == 2:
                info.size = len(member[1])
                tar.addfile(info, io.BytesIO(member[1]))
            else:
                info.type, info.linkname = member[1], member[2]
                tar.addfile(info)
    return buffer.getvalue()


def make_container(path, tar_bytes, method=zipfile.ZIP_LZMA, **extra):
    with zipfile.ZipFile(path, "w", compression=method) as z:
        for name, data in extra.items():
            z.writestr(name, data)
        z.writestr("data.tar", tar_bytes)


def test_packed_container_is_read_by_zipfile_and_tarfile(work):
    (work / "a.json").write_bytes(b"0123456789")
    (work / "b.json").write_bytes(os.urandom(1000))
    container = work / "case.tarvik"
    arc.pack(str(container), str(work / "w.tar"), [(str(work / "a.json"), "a.json"), (str(work / "b.json"), "Load/b.json")])
    assert not (work / "w.tar").exists()

    with zipfile.ZipFile(container) as z:
        assert z.testzip() is None
        info = z.getinfo("data.tar")
        assert (info.compress_type, info.flag_bits & 2, info.extract_version) == (14, 2, 63)
        raw = container.read_bytes()[info.header_offset + 30 + len("data.tar"):][:4]
        assert raw[2:4] == b"\x05\x00"
        tar_bytes = z.read("data.tar")
    assert tar_bytes.endswith(b"\0" * 1024) and len(tar_bytes) % 512 == 0
    assert tar_bytes[257:263] == b"\0" * 6  # version 7 headers, no ustar magic
    assert tar_bytes[148:156] == b"002334\0 "
    with tarfile.open(fileobj=io.BytesIO(tar_bytes)) as tar:
        members = tar.getmembers()
        assert [(m.name, m.size, m.mode, m.uid, m.mtime, m.type) for m in members] == [
            ("a.json", 10, 0o664, 0, 0, tarfile.REGTYPE),
            ("Load/b.json", 1000, 0o664, 0, 0, tarfile.REGTYPE),
        ]
        assert tar.extractfile("Load/b.json").read() == (work / "b.json").read_bytes()

    # Packing the same files again gives the same bytes.
    first = container.read_bytes()
    container.unlink()
    arc.pack(str(container), str(work / "w.tar"), [(str(work / "a.json"), "a.json"), (str(work / "b.json"), "Load/b.json")])
    assert container.read_bytes() == first


@pytest.mark.parametrize("method", [zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA])
def test_foreign_containers_of_every_method_unpack(work, method):
    """A tarfile tar (ustar, folder entries, "./" prefixes, "\\" separators) inside a zipfile ZIP."""
    tar_bytes = make_tar([
        ("./", tarfile.DIRTYPE, ""),
        ("./Load", tarfile.DIRTYPE, ""),
        ("./Load.json", b'["u1"]'),
        ("./Load/u1.json", b'{"uuid":"u1"}'),
        ("Gen\\g1.json", b"{}"),
        ("deep/./x//y.json", b"[]"),
    ])
    container = work / "c.tarvik"
    make_container(container, tar_bytes, method)
    out = work / "out"
    arc.extract_all(str(container), str(work / "d.tar"), str(out))
    assert (out / "Load.json").read_bytes() == b'["u1"]'
    assert (out / "Load" / "u1.json").read_bytes() == b'{"uuid":"u1"}'
    assert (out / "Gen" / "g1.json").read_bytes() == b"{}"
    assert (out / "deep" / "x" / "y.json").read_bytes() == b"[]"
    assert not (work / "d.tar").exists()


def test_zip64_and_pax_long_names_are_read(work):
    long_name = "T/" + "n" * 120 + ".json"
    tar_bytes = make_tar([(long_name, b"long"), ("a", b"1")], fmt=tarfile.PAX_FORMAT)
    container = work / "z.tarvik"
    with zipfile.ZipFile(container, "w", compression=zipfile.ZIP_LZMA) as z:
        with z.open("data.tar", "w", force_zip64=True) as entry:
            entry.write(tar_bytes)
    out = work / "out"
    arc.extract_all(str(container), str(work / "d.tar"), str(out))
    assert (out / "T" / ("n" * 120 + ".json")).read_bytes() == b"long"
    assert (out / "a").read_bytes() == b"1"


def test_store_keeps_an_archive_whose_entry_count_needs_zip64(work):
    """65536 entries overflow the end record's 16-bit count: the ZIP64 end record and its locator
    are read from zipfile's archive and written again, with every entry and the comment kept."""
    archive = work / "many.zip"
    names = [f"e{k}" for k in range(0x10000)]
    with zipfile.ZipFile(archive, "w") as z:
        z.comment = b"many entries"
        for name in names:
            z.writestr(zipfile.ZipInfo(name), name.encode())
    assert struct.pack("<I", 0x06064B50) in archive.read_bytes()[-200:]
    source = work / "new.bin"
    source.write_bytes(b"n" * 5000)
    arc.store_zip_entry(str(archive), str(source), "new.bin")

    data = archive.read_bytes()
    end = data.rindex(struct.pack("<I", 0x06054B50))
    locator = data[end - 20:end]
    assert locator[:4] == struct.pack("<I", 0x07064B50)
    (end64_offset,) = struct.unpack("<Q", locator[8:16])
    end64 = data[end64_offset:end64_offset + 56]
    assert end64[:4] == struct.pack("<I", 0x06064B50)
    count, count_total, cd_size, cd_offset = struct.unpack("<QQQQ", end64[24:56])
    assert count == count_total == 0x10000 + 1
    assert cd_offset + cd_size == end64_offset
    assert struct.unpack("<HH", data[end + 8:end + 12]) == (0xFFFF, 0xFFFF)
    with zipfile.ZipFile(archive) as z:
        assert z.comment == b"many entries"
        assert z.namelist() == names + ["new.bin"]
        assert z.read("e12345") == b"e12345"
        assert z.read("new.bin") == b"n" * 5000
        assert z.getinfo("new.bin").compress_type == zipfile.ZIP_LZMA


def test_links_and_other_entries_are_skipped_and_the_first_of_a_name_wins(work):
    tar_bytes = make_tar([
        ("a.json", b"first"),
        ("link", tarfile.SYMTYPE, "/etc/passwd"),
        ("hard", tarfile.LNKTYPE, "a.json"),
        ("fifo", tarfile.FIFOTYPE, ""),
        ("./a.json", b"second"),
    ])
    container = work / "c.tarvik"
    make_container(container, tar_bytes)
    out = work / "out"
    arc.extract_all(str(container), str(work / "d.tar"), str(out))
    assert sorted(p.name for p in out.iterdir()) == ["a.json"]
    assert (out / "a.json").read_bytes() == b"first"
    assert arc.read_entry(str(container), str(work / "d.tar"), "a.json") == b"first"
    assert [e[0] for e in arc.tar_entries(str(container), str(work / "d.tar"))] == ["a.json", "link", "hard", "fifo", "./a.json"]


def damaged_tars():
    good = make_tar([("a.json", b"0123456789"), ("b.json", b"x" * 600)])
    bad_checksum = bytearray(good)
    bad_checksum[150] ^= 1
    too_big = bytearray(make_tar([("a.json", b"0123456789")]))
    too_big[124:136] = b"77777777777\0"
    too_big[148:156] = b" " * 8
    too_big[148:156] = b"%06o\0 " % (256 + sum(too_big[:148]) + sum(too_big[156:512]))
    return [
        ("traversal", make_tar([("../evil.json", b"x")]), "refused tar entry name"),
        ("inner traversal", make_tar([("a/../../evil.json", b"x")]), "refused tar entry name"),
        ("absolute", make_tar([("/tmp/evil.json", b"x")]), "refused tar entry name"),
        ("backslash absolute", make_tar([("\\evil.json", b"x")]), "refused tar entry name"),
        ("drive letter", make_tar([("C:evil.json", b"x")]), "refused tar entry name"),
        ("only dots", make_tar([(".", b"x")]), "refused tar entry name"),
        ("bad checksum", bytes(bad_checksum), "checksum"),
        ("size beyond the file", bytes(too_big), "runs past the end"),
        ("cut short", good[:1024 + 512 + 1024], "cut short"),
        ("cut inside an entry", good[:1024 + 512 + 100], "runs past the end"),
    ]


@pytest.mark.parametrize("label,tar_bytes,message", damaged_tars(), ids=[c[0] for c in damaged_tars()])
def test_damaged_or_hostile_tars_fail_and_write_nothing_outside(work, label, tar_bytes, message):
    container = work / "c.tarvik"
    make_container(container, tar_bytes)
    out = work / "box" / "out"
    with pytest.raises(RuntimeError, match=message):
        arc.extract_all(str(container), str(work / "d.tar"), str(out))
    assert {p.name for p in work.iterdir()} <= {"box", "c.tarvik"}
    assert not (work / "box").exists() or [p.name for p in (work / "box").iterdir()] in ([], ["out"])


def test_empty_tar_unpacks_to_an_empty_folder(work):
    container = work / "c.tarvik"
    make_container(container, b"\0" * 1024)
    assert arc.tar_entries(str(container), str(work / "d.tar")) == []
    arc.extract_all(str(container), str(work / "d.tar"), str(work / "out"))
    assert list((work / "out").iterdir()) == []


def set_flags(data, offsets, bit):
    data = bytearray(data)
    for at in offsets:
        data[at] |= bit
    return bytes(data)


def test_zip_failures_have_their_texts(work):
    tar_bytes = make_tar([("a", b"1")])
    not_zip = work / "not.tarvik"
    not_zip.write_bytes(b"just text, no archive")
    other = work / "other.tarvik"
    with zipfile.ZipFile(other, "w") as z:
        z.writestr("readme.txt", b"hi")
    encrypted = work / "enc.tarvik"
    make_container(encrypted, tar_bytes)
    with zipfile.ZipFile(encrypted) as z:
        info = z.getinfo("data.tar")
        central = encrypted.read_bytes().rfind(b"PK\x01\x02")
    encrypted.write_bytes(set_flags(encrypted.read_bytes(), [info.header_offset + 6, central + 8], 1))
    crc_damaged = work / "crc.tarvik"
    make_container(crc_damaged, tar_bytes, zipfile.ZIP_STORED)
    data = bytearray(crc_damaged.read_bytes())
    data[30 + len("data.tar")] ^= 0xFF  # first byte of the stored tar
    crc_damaged.write_bytes(bytes(data))
    cases = [
        (work / "missing.tarvik", "cannot open zip file"),
        (not_zip, "file is not contained in zip file"),
        (other, "file is not contained in zip file"),
        (encrypted, "wrong password"),
        (crc_damaged, "is damaged"),
    ]
    for path, message in cases:
        with pytest.raises(RuntimeError, match=message):
            arc.extract_zip_entry(str(path), "data.tar", str(work / "out.tar"))
        assert not (work / "out.tar").exists() or message == "is damaged"
        (work / "out.tar").unlink(missing_ok=True)


def test_saving_over_a_container_keeps_other_entries_and_permissions(work):
    container = work / "c.tarvik"
    with zipfile.ZipFile(container, "w") as z:
        z.writestr("notes.txt", b"keep me", compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("data.tar", b"old")
        z.writestr("pic.bin", os.urandom(3000), compress_type=zipfile.ZIP_BZIP2)
        z.comment = b"archive comment"
    os.chmod(container, 0o640)
    with zipfile.ZipFile(container) as z:
        before = {i.filename: (i.compress_type, i.CRC, i.compress_size, z.read(i.filename)) for i in z.infolist()}

    source = work / "new.tar"
    source.write_bytes(b"new tar bytes" * 100)
    arc.store_zip_entry(str(container), str(source), "data.tar")
    with zipfile.ZipFile(container) as z:
        assert z.testzip() is None
        assert [i.filename for i in z.infolist()] == ["notes.txt", "data.tar", "pic.bin"]
        for name in ("notes.txt", "pic.bin"):
            i = z.getinfo(name)
            assert (i.compress_type, i.CRC, i.compress_size, z.read(name)) == before[name]
        assert z.read("data.tar") == source.read_bytes()
        assert z.comment == b"archive comment"
    assert stat.S_IMODE(container.stat().st_mode) == 0o640
    assert sorted(p.name for p in work.iterdir()) == ["c.tarvik", "new.tar"]


def test_saving_over_a_non_zip_file_replaces_it_and_failures_leave_the_old_file(work):
    target = work / "c.tarvik"
    target.write_bytes(b"not a zip")
    source = work / "new.tar"
    source.write_bytes(b"abc")
    arc.store_zip_entry(str(target), str(source), "data.tar")
    with zipfile.ZipFile(target) as z:
        assert z.namelist() == ["data.tar"] and z.read("data.tar") == b"abc"
    mask = os.umask(0)
    os.umask(mask)
    assert stat.S_IMODE(target.stat().st_mode) == 0o666 & ~mask

    old = target.read_bytes()
    with pytest.raises(RuntimeError, match="cannot open input file"):
        arc.store_zip_entry(str(target), str(work / "missing.tar"), "data.tar")
    damaged = bytearray(old)
    cd = damaged.rfind(b"PK\x01\x02")
    damaged[cd:cd + 4] = b"XXXX"
    target.write_bytes(bytes(damaged))
    with pytest.raises(RuntimeError, match="damaged zip file"):
        arc.store_zip_entry(str(target), str(source), "data.tar")
    assert target.read_bytes() == bytes(damaged)
    with pytest.raises(RuntimeError, match="cannot open zip file"):
        arc.store_zip_entry(str(work / "no" / "c.tarvik"), str(source), "data.tar")
    assert sorted(p.name for p in work.iterdir()) == ["c.tarvik", "new.tar"]


def single_entry_zip(name, method, flags, payload, crc, size):
    """A ZIP of one entry written byte by byte, for entries zipfile cannot write."""
    name = name.encode()
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, flags, method, 0, 0x21, crc, len(payload), size, len(name), 0)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 63, 63, flags, method, 0, 0x21, crc, len(payload), size,
                          len(name), 0, 0, 0, 0, 0, 0)
    directory = central + name
    offset = len(local) + len(name) + len(payload)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(directory), offset, 0)
    return local + name + payload + directory + end


def test_lzma_entries_without_end_marker_are_read(work):
    tar_bytes = make_tar([("a.json", b"0123456789" * 50)])
    payload = arc.lzma_entry_without_end_marker(tar_bytes)
    path = work / "plain.tarvik"
    path.write_bytes(single_entry_zip("data.tar", 14, 0, payload, zlib.crc32(tar_bytes), len(tar_bytes)))
    arc.extract_zip_entry(str(path), "data.tar", str(work / "out.tar"))
    assert (work / "out.tar").read_bytes() == tar_bytes
    # The same stream declared one byte longer or shorter than it decodes to is refused.
    for size in (len(tar_bytes) - 1, len(tar_bytes) + 1):
        path.write_bytes(single_entry_zip("data.tar", 14, 0, payload, zlib.crc32(tar_bytes), size))
        with pytest.raises(RuntimeError, match="is damaged"):
            arc.extract_zip_entry(str(path), "data.tar", str(work / "out.tar"))
        assert (work / "out.tar").stat().st_size <= len(tar_bytes)
