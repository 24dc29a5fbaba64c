#!/usr/bin/env python3
"""Fails when a file under src/<layer>/ includes a header its layer may not use.

Usage: check_layers.py TABLE SRC

TABLE is written by CMake from the declarations in CMakeLists.txt (cmake/layers.cmake), one a line:
  layer NAME DEPS...          NAME may include its own headers, its DEPS' and theirs, in turn
  limit NAME DEP HEADERS...   of DEP's headers, NAME may include only these (paths under src/DEP/)
  entry HEADER FILES...       outside HEADER's own layer, only these files may include it
Files directly under SRC belong to the executable, which sits on top of every layer.
Prints one line per violation (file:line: why) and exits 1 when there is any.
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".inc", ".ipp", ".c", ".cc", ".cpp", ".cxx"}


class TableError(Exception):
    pass


def read_table(path):
    deps, limits, entries = {}, {}, {}
    for number, line in enumerate(path.read_text().splitlines(), 1):
        words = line.split()
        if not words:
            continue
        kind, args = words[0], words[1:]
        if kind == "layer" and args:
            deps[args[0]] = args[1:]
        elif kind == "limit" and len(args) >= 2:
            limits[(args[0], args[1])] = set(args[2:])
        elif kind == "entry" and args:
            entries[args[0]] = set(args[1:])
        else:
            raise TableError(f"{path}:{number}: cannot read {line!r}")
    return deps, limits, entries


def reachable(deps):
    """Every layer each layer may use: its deps, theirs, and so on."""
    result = {}

    def visit(name, trail):
        if name in result:
            return result[name]
        if name in trail:
            raise TableError("layers depend on each other in a loop: " + " -> ".join(trail + [name]))
        if name not in deps:
            raise TableError(f"layer {trail[-1]} uses {name}, which is not declared")
        uses = set()
        for dep in deps[name]:
            uses |= {dep} | visit(dep, trail + [name])
        result[name] = uses
        return uses

    for name in deps:
        visit(name, [])
    return result


def violations(src, deps, limits, entries):
    uses = reachable(deps)
    files = sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())
    if not deps or not files:
        raise TableError(f"nothing to check: {len(deps)} layers declared, {len(files)} files under {src}")
    undeclared = set()
    for path in files:
        rel = path.relative_to(src)
        where = f"src/{rel.as_posix()}"
        layer = rel.parts[0] if len(rel.parts) > 1 else None
        if layer is not None and layer not in deps:
            if layer not in undeclared:
                undeclared.add(layer)
                yield f"{where}: src/{layer}/ is not a declared layer (tovrin_layer in CMakeLists.txt)"
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = match.group(2)
            target, _, inner = header.partition("/")
            if not inner or target not in deps:
                continue  # a system or same-folder header
            at = f"{where}:{number}"
            if layer is not None and target != layer:
                if target not in uses[layer]:
                    allowed = ", ".join(sorted(uses[layer])) or "no other layer"
                    yield f"{at}: {layer} may not use {target} (includes {header}); {layer} may use {allowed}"
                    continue
                limit = limits.get((layer, target))
                if limit is not None and inner not in limit:
                    allowed = ", ".join(f"{target}/{h}" for h in sorted(limit)) or "none of them"
                    yield f"{at}: of {target}'s headers, {layer} may include only {allowed} (includes {header})"
            if header in entries and layer != target and rel.as_posix() not in entries[header]:
                allowed = ", ".join(f"src/{f}" for f in sorted(entries[header])) or "no file"
                yield f"{at}: {header} opens the {target}; outside {target}, only {allowed} may include it"


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    table, src = Path(argv[1]), Path(argv[2])
    try:
        deps, limits, entries = read_table(table)
        found = list(violations(src, deps, limits, entries))
    except (TableError, OSError) as error:
        print(f"check_layers: {error}", file=sys.stderr)
        return 2
    for line in found:
        print(line)
    if found:
        print(f"check_layers: {len(found)} break(s) of the layer rule above (docs/layout.md)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
