#!/usr/bin/env python3
"""Writes FILES small files (256 to 4096 bytes) into about FILES/20 folders
under ROOT, the same tree on every call. Usage: make_small_tree.py ROOT FILES"""
import os
import random
import sys

root, files = sys.argv[1], int(sys.argv[2])
random.seed(7)
folders = max(1, files // 20)
paths = []
for d in range(folders):
    p = os.path.join(root, f"d{d // 100:03d}", f"s{d % 100:03d}")
    os.makedirs(p, exist_ok=True)
    paths.append(p)
blob = os.urandom(8192)
for i in range(files):
    size = random.randint(256, 4096)
    with open(os.path.join(paths[i % folders], f"f{i:06d}.dat"), "wb") as f:
        f.write(blob[:size])
