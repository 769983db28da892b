#!/usr/bin/env python3
"""heap_sites.py: the growth between two tcmalloc heap profiles, by site.

Usage: heap_sites.py BINARY BASE.heap LATER.heap CLIENTS [TOP]

Each allocation's call stack is symbolized (addr2line, inlined frames
included) and the growth of bytes and objects in use from BASE to LATER is
summed under the innermost frame of the server's own code (tarnvel::) or,
for coroutine frames, the coroutine that was started; every figure is
divided by CLIENTS, so it reads as bytes per client.
"""
import collections
import re
import subprocess
import sys


def read_profile(path):
    """Returns {stack tuple: (objects, bytes)} in use, and the mappings."""
    stacks = collections.Counter()
    counts = collections.Counter()
    maps = []
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    in_maps = False
    for line in lines[1:]:
        if line.startswith("MAPPED_LIBRARIES"):
            in_maps = True
            continue
        if in_maps:
            m = re.match(r"([0-9a-f]+)-([0-9a-f]+) (\S+) ([0-9a-f]+) \S+ \S+\s*(.*)", line)
            if m and m.group(5):
                maps.append((int(m.group(1), 16), int(m.group(2), 16),
                             int(m.group(4), 16), m.group(5)))
            continue
        m = re.match(r"\s*(-?\d+):\s*(-?\d+) \[\s*-?\d+:\s*-?\d+\] @(.*)", line)
        if not m:
            continue
        stack = tuple(int(a, 16) for a in m.group(3).split())
        counts[stack] += int(m.group(1))
        stacks[stack] += int(m.group(2))
    return stacks, counts, maps


def symbolize(binary, addrs, maps):
    """Returns {address: [(function, file:line), ...] innermost first}."""
    base = None
    for start, _end, offset, path in maps:
        if path.endswith("/" + binary.split("/")[-1]) and offset == 0:
            base = start
            break
    out = {}
    local = {}
    for a in addrs:
        if base is not None and any(s <= a < e and p.endswith(binary.split("/")[-1])
                                    for s, e, _o, p in maps):
            local[a] = a - base - 1
        else:
            out[a] = [("?", "?")]
    if local:
        order = list(local)
        proc = subprocess.run(
            ["addr2line", "-f", "-C", "-i", "-a", "-e", binary] +
            [hex(local[a]) for a in order],
            capture_output=True, text=True, check=True)
        frames = []
        cur = None
        lines = proc.stdout.splitlines()
        i = 0
        while i < len(lines):
            if lines[i].startswith("0x"):
                if cur is not None:
                    frames.append(cur)
                cur = []
                i += 1
                continue
            fn = lines[i]
            loc = lines[i + 1] if i + 1 < len(lines) else "?"
            cur.append((fn, loc.split(" (")[0].split("/src/")[-1]))
            i += 2
        if cur is not None:
            frames.append(cur)
        for a, fr in zip(order, frames):
            out[a] = fr
    return out


def site(frames):
    """The frame that names who asked for the memory."""
    for fn, loc in frames:
        if "tarnvel::" in fn or loc.startswith(("client/", "net/", "telnet/",
                                                "core/", "login/", "mailbox/",
                                                "cmd/")):
            return f"{fn[:90]}  {loc}"
    for fn, loc in frames:
        if fn.startswith(("asio::", "std::")) and "?" not in loc:
            continue
    return frames[0][0][:90] if frames else "?"


def main():
    binary, base_path, later_path, clients = sys.argv[1:5]
    top = int(sys.argv[5]) if len(sys.argv) > 5 else 30
    clients = int(clients)
    b_bytes, b_counts, _ = read_profile(base_path)
    l_bytes, l_counts, maps = read_profile(later_path)
    growth = collections.Counter(l_bytes)
    growth.subtract(b_bytes)
    objects = collections.Counter(l_counts)
    objects.subtract(b_counts)
    addrs = {a for s in growth for a in s}
    syms = symbolize(binary, addrs, maps)
    by_site = collections.Counter()
    by_site_objects = collections.Counter()
    sizes = collections.defaultdict(collections.Counter)
    for stack, b in growth.items():
        if b == 0:
            continue
        frames = [f for a in stack for f in syms.get(a, [("?", "?")])]
        # The first frames are the allocator's own.
        while frames and ("tc_" in frames[0][0] or "tcmalloc" in frames[0][0]
                          or "operator new" in frames[0][0]):
            frames.pop(0)
        s = site(frames)
        by_site[s] += b
        by_site_objects[s] += objects[stack]
        if objects[stack]:
            sizes[s][b // objects[stack] if objects[stack] else 0] += objects[stack]
    total = sum(by_site.values())
    print(f"growth: {total / clients:.0f} B per client in "
          f"{sum(by_site_objects.values()) / clients:.1f} objects")
    print(f"{'B/client':>9} {'obj/client':>10}  sizes (B x objects/client)  site")
    for s, b in by_site.most_common(top):
        sz = ", ".join(f"{k}x{v / clients:.2g}" for k, v in
                       sorted(sizes[s].items(), key=lambda kv: -kv[0] * kv[1])[:3])
        print(f"{b / clients:9.0f} {by_site_objects[s] / clients:10.2f}  {sz:26}  {s}")


if __name__ == "__main__":
    main()
