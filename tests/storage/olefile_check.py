"""Reads the compound files the storage tests left with Python's olefile
(Debian's python3-olefile) and checks that every stream of the manifest is
there with exactly its bytes: the files are read by a reader that is not the
one that wrote them."""
import os
import sys

import olefile


def main(folder):
    manifest = os.path.join(folder, "manifest.txt")
    if not os.path.exists(manifest):
        print("olefile check: no manifest in %s (did storage_tests run?)" % folder)
        return 1
    failures = 0
    checked = 0
    with open(manifest, encoding="utf-8") as lines:
        for line in lines:
            name, stream, hexbytes = line.rstrip("\n").split("\t")
            path = os.path.join(folder, name)
            if not olefile.isOleFile(path):
                print("olefile check: %s is not a compound file" % name)
                failures += 1
                continue
            with olefile.OleFileIO(path) as ole:
                if not ole.exists(stream):
                    print("olefile check: %s lacks stream %s (has %s)" % (name, stream, ole.listdir()))
                    failures += 1
                    continue
                data = ole.openstream(stream).read()
                want = bytes.fromhex(hexbytes)
                if data != want or ole.get_size(stream) != len(want):
                    print("olefile check: %s/%s holds %r, not %r" % (name, stream, data[:60], want[:60]))
                    failures += 1
                checked += 1
    print("olefile check: %d streams checked, %d failures" % (checked, failures))
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
