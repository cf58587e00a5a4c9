# Writes the small-file tree of the qbtool benchmarks below the folder given:
# 65,535 C files of one line each, 256 to a folder (d000 to d255).
import os
import sys

top = sys.argv[1]
for i in range(65535):
    d = os.path.join(top, "d%03d" % (i // 256))
    if i % 256 == 0:
        os.makedirs(d)
    with open(os.path.join(d, "f%05d.c" % i), "w") as f:
        f.write("int f%d(void) { return %d; }\n" % (i, i))
