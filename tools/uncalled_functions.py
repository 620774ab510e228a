#!/usr/bin/python3
"""Lists the functions of the engine and the application that nothing calls.

Reads every translation unit of one or more builds (their
compile_commands.json) with libclang (Debian's python3-clang-14) and records,
for each function declared in the source tree, every place that names it: a
call, a reference to it (its address taken, a callback, a member pointer), or
a use inside a template that the compiler could not resolve. A function is
reported when no place outside its own body names it.

Callers are grouped by the folder they lie in: the program (engine/, app/),
the developer tools (tools/), and the test code (tests/, bench/, fuzz/). The
report gives two figures for the functions declared in the scope (engine/
and app/ unless --scope says otherwise):

  no caller            nothing anywhere names it
  only tests call it   named only by tests/, bench/ or fuzz/

Not counted, because something calls them without naming them: constructors,
destructors, operators and conversion functions, defaulted and deleted
functions, functions with C linkage (entry points found by name with dlsym
or called by a C library), functions the loader runs
(__attribute__((constructor)) and ((destructor))), functions a macro
declares, and a virtual function whose family (the functions it overrides
and those that override it) has a member that is named anywhere or that
overrides a function declared outside the tree (a library calls it).
Lambdas are not counted either.

The files are read as this machine compiles them: a function called only in
code that the preprocessor leaves out here (another processor's branch)
shows as uncalled. A name used in a template that the compiler cannot tie
to one function counts for every function of that name. Files that libclang
14 reads with errors (C++20 that it lacks) are listed on stderr; their other
calls still count.

Usage (from the checkout, after `scripts/build.sh test`; add the release
build for the benchmarks' callers):

    /usr/bin/python3 tools/uncalled_functions.py -p build/test [-p build/release] [-j 3] [--list]
"""
import argparse
import functools
import json
import os
import shlex
import sys
from collections import defaultdict
from concurrent.futures import ProcessPoolExecutor

import clang.cindex as ci

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
AREAS = {"engine": "program", "app": "program", "tools": "tools", "tests": "tests",
         "bench": "tests", "fuzz": "tests"}

K = ci.CursorKind
FUNCTION_KINDS = {K.FUNCTION_DECL, K.CXX_METHOD, K.FUNCTION_TEMPLATE}
IMPLICIT_KINDS = {K.CONSTRUCTOR, K.DESTRUCTOR, K.CONVERSION_FUNCTION}
REFERENCE_KINDS = {K.DECL_REF_EXPR, K.MEMBER_REF_EXPR, K.CALL_EXPR, K.OVERLOADED_DECL_REF,
                   K.MEMBER_REF}
CLASS_KINDS = {K.CLASS_DECL, K.STRUCT_DECL, K.CLASS_TEMPLATE, K.UNION_DECL,
               K.CLASS_TEMPLATE_PARTIAL_SPECIALIZATION}
SCOPE_KINDS = CLASS_KINDS | {K.NAMESPACE, K.LINKAGE_SPEC, K.TRANSLATION_UNIT}


def setup_libclang():
    if ci.Config.loaded:
        return
    for path in ("/usr/lib/llvm-14/lib/libclang-14.so.1", "/usr/lib/llvm-14/lib/libclang.so.1"):
        if os.path.exists(path):
            ci.Config.set_library_file(path)
            return


@functools.lru_cache(maxsize=None)
def area_of(path):
    """The caller class of a file of the tree, or None outside it."""
    if not path:
        return None
    path = os.path.realpath(path)
    if not path.startswith(ROOT + "/"):
        return None
    first = path[len(ROOT) + 1:].split("/", 1)[0]
    return AREAS.get(first)


def overridden_usrs(cursor):
    """USRs and files of the functions that a method overrides directly."""
    lib = ci.conf.lib
    overridden = ci.POINTER(ci.Cursor)()
    count = ci.c_uint()
    lib.clang_getOverriddenCursors(cursor, ci.byref(overridden), ci.byref(count))
    result = []
    for i in range(count.value):
        c = overridden[i]
        f = c.location.file
        result.append((c.get_usr(), f.name if f else None))
    if count.value:
        lib.clang_disposeOverriddenCursors(overridden)
    return result


def function_key(cursor):
    """The USR under which a function and every reference to it are filed."""
    specialized = ci.conf.lib.clang_getSpecializedCursorTemplate(cursor)
    if specialized is not None and specialized.get_usr():
        return specialized.get_usr()
    return cursor.get_usr()


def is_deleted(cursor):
    """The declaration ends in "= delete" (libclang 14 has no query for it)."""
    tokens = [t.spelling for t in cursor.get_tokens()]
    return len(tokens) < 80 and tokens[-2:] == ["=", "delete"]


@functools.lru_cache(maxsize=None)
def source_line(path, line):
    try:
        with open(path, errors="replace") as f:
            return f.read().splitlines()[line - 1]
    except (OSError, IndexError):
        return ""


def macro_made(cursor):
    """The function was declared by a macro (its name is not written where
    it stands), as wxWidgets' application macros declare wxGetApp."""
    loc = cursor.location
    return cursor.spelling not in source_line(loc.file.name, loc.line)


def runs_at_load(cursor):
    """The function carries __attribute__((constructor)) or ((destructor)):
    the loader calls it."""
    for child in cursor.get_children():
        if child.kind == K.UNEXPOSED_ATTR:
            words = {t.spelling for t in child.get_tokens()}
            if words & {"constructor", "destructor"}:
                return True
    return False


def qualified_name(cursor):
    parts = [cursor.spelling]
    parent = cursor.semantic_parent
    while parent is not None and parent.kind != K.TRANSLATION_UNIT:
        parts.append(parent.spelling or "(anonymous)")
        parent = parent.semantic_parent
    return "::".join(reversed(parts))


def scan(entry):
    """Declarations and references of one translation unit."""
    setup_libclang()
    lib = ci.conf.lib
    lib.clang_getOverriddenCursors.argtypes = [ci.Cursor, ci.POINTER(ci.POINTER(ci.Cursor)),
                                               ci.POINTER(ci.c_uint)]
    lib.clang_getOverriddenCursors.restype = None
    lib.clang_disposeOverriddenCursors.argtypes = [ci.POINTER(ci.Cursor)]
    lib.clang_disposeOverriddenCursors.restype = None
    args = entry["args"]
    index = ci.Index.create()
    try:
        tu = index.parse(entry["file"], args=args)
    except ci.TranslationUnitLoadError as error:
        return {"file": entry["file"], "error": str(error)}
    broken = [str(d) for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error][:3]
    decls = {}
    refs = defaultdict(set)
    names = defaultdict(set)
    overrides = {}

    def visit(cursor, enclosing):
        for child in cursor.get_children():
            f = child.location.file
            if f is None or area_of(f.name) is None:
                # Outside the tree (system and library headers), except for
                # template code instantiated from inside it, which libclang
                # does not show here anyway.
                continue
            kind = child.kind
            inner = enclosing
            if kind in FUNCTION_KINDS or kind in IMPLICIT_KINDS:
                usr = function_key(child)
                inner = usr
                parent = child.semantic_parent
                if (kind in FUNCTION_KINDS and parent is not None and parent.kind in SCOPE_KINDS
                        and not child.spelling.startswith("operator")
                        and not (parent.kind in CLASS_KINDS and child.spelling == parent.spelling)):
                    canonical = child.canonical
                    loc = canonical.location
                    record = decls.get(usr)
                    if record is None:
                        record = {
                            "name": qualified_name(child),
                            "file": os.path.relpath(os.path.realpath(loc.file.name), ROOT),
                            "line": loc.line,
                            "virtual": child.is_virtual_method() if kind == K.CXX_METHOD else False,
                            "implicit": False,
                            "c_linkage": False,
                        }
                        decls[usr] = record
                    if kind in (K.CXX_METHOD, K.FUNCTION_TEMPLATE):
                        if child.is_default_method() or is_deleted(child):
                            record["implicit"] = True
                    if macro_made(child) or runs_at_load(child):
                        record["implicit"] = True
                    if kind == K.FUNCTION_DECL:
                        mangled = child.mangled_name or ""
                        if mangled and not mangled.startswith("_Z") and child.spelling != "main":
                            record["c_linkage"] = True
                        if child.spelling == "main":
                            record["implicit"] = True
                    if kind == K.CXX_METHOD and child.is_virtual_method():
                        record["virtual"] = True
                        over = overridden_usrs(child)
                        if over:
                            overrides.setdefault(usr, set()).update(
                                (u, area_of(p) is None) for u, p in over)
            elif kind in REFERENCE_KINDS:
                target = child.referenced
                area = area_of(f.name)
                if target is not None and target.kind in FUNCTION_KINDS:
                    usr = function_key(target)
                    if usr and usr != enclosing:
                        refs[usr].add(area)
                elif target is None and kind in (K.OVERLOADED_DECL_REF, K.MEMBER_REF_EXPR,
                                                 K.DECL_REF_EXPR):
                    # A name the compiler could not tie to one function (a
                    # dependent call in a template or a generic lambda, an
                    # overload set). libclang 14 leaves the spelling of a
                    # dependent member empty: the name is the last token.
                    name = child.spelling
                    if not name:
                        tokens = [t.spelling for t in child.get_tokens()]
                        name = tokens[-1] if tokens else ""
                    if name:
                        names[name].add(area)
                if kind == K.OVERLOADED_DECL_REF:
                    for i in range(ci.conf.lib.clang_getNumOverloadedDecls(child)):
                        d = ci.conf.lib.clang_getOverloadedDecl(child, i)
                        if d is not None and d.kind in FUNCTION_KINDS:
                            refs[function_key(d)].add(area)
            elif kind == K.LAMBDA_EXPR:
                pass  # its body's references count for the enclosing function
            visit(child, inner)

    visit(tu.cursor, None)
    return {
        "file": entry["file"],
        "broken": broken,
        "decls": decls,
        "refs": {u: sorted(a) for u, a in refs.items()},
        "names": {n: sorted(a) for n, a in names.items()},
        "overrides": {u: sorted(o) for u, o in overrides.items()},
    }


def load_entries(build_dirs):
    entries = {}
    for build in build_dirs:
        with open(os.path.join(build, "compile_commands.json")) as f:
            for e in json.load(f):
                path = os.path.realpath(os.path.join(e["directory"], e["file"]))
                if area_of(path) is None or path in entries:
                    continue
                argv = e["arguments"] if "arguments" in e else shlex.split(e["command"])
                args = []
                skip = False
                for a in argv[1:]:
                    if skip:
                        skip = False
                        continue
                    if a in ("-o", "-c"):
                        skip = a == "-o"
                        continue
                    if a.startswith("-Werror") or a == e["file"]:
                        continue
                    if os.path.realpath(os.path.join(e["directory"], a)) == path:
                        continue
                    args.append(a)
                # libclang resolves relative include paths from the process's
                # folder: make them absolute.
                fixed = []
                for a in args:
                    if a.startswith("-I") and len(a) > 2 and not a[2:].startswith("/"):
                        a = "-I" + os.path.join(e["directory"], a[2:])
                    fixed.append(a)
                # The builds use g++, which names its address sanitizer in a
                # macro of its own; code that tests it must read the same.
                if any(a.startswith("-fsanitize=") and "address" in a for a in fixed):
                    fixed.append("-D__SANITIZE_ADDRESS__=1")
                entries[path] = {"file": path, "args": fixed + ["-Wno-everything"]}
    return sorted(entries.values(), key=lambda x: x["file"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-p", dest="builds", action="append", default=[],
                        help="build folder with compile_commands.json (repeatable)")
    parser.add_argument("-j", dest="jobs", type=int, default=3)
    parser.add_argument("--scope", action="append", default=[],
                        help="top folders whose functions are counted (default: engine, app)")
    parser.add_argument("--list", action="store_true", help="list the functions, not only count")
    options = parser.parse_args()
    builds = options.builds or [os.path.join(ROOT, "build", "test")]
    scope = options.scope or ["engine", "app"]

    entries = load_entries(builds)
    decls, refs, names, overrides = {}, defaultdict(set), defaultdict(set), defaultdict(set)
    errors = []
    with ProcessPoolExecutor(max_workers=options.jobs) as pool:
        for result in pool.map(scan, entries, chunksize=2):
            if "error" in result or result["broken"]:
                # A file libclang does not read as the compiler does would
                # hide callers: the count is then not to be trusted.
                errors.append(result["file"] + ": " + "; ".join(result.get("broken", [])))
                if "error" in result:
                    continue
            for usr, d in result["decls"].items():
                known = decls.setdefault(usr, d)
                for flag in ("virtual", "implicit", "c_linkage"):
                    known[flag] = known[flag] or d[flag]
            for usr, areas in result["refs"].items():
                refs[usr].update(areas)
            for name, areas in result["names"].items():
                names[name].update(areas)
            for usr, over in result["overrides"].items():
                overrides[usr].update(tuple(o) for o in over)
    if errors:
        print("not read as the compiler reads them:\n  " + "\n  ".join(errors), file=sys.stderr)

    # Virtual families: a method and everything it overrides, transitively
    # both ways. A family is used as a whole.
    family = {}

    def find(u):
        while family.get(u, u) != u:
            family[u] = family.get(family[u], family[u])
            u = family[u]
        return u

    external = set()
    for usr, over in overrides.items():
        for base, outside in over:
            if outside:
                external.add(find(usr))
            a, b = find(usr), find(base)
            if a != b:
                family[a] = b
                if a in external:
                    external.add(b)
    family_areas = defaultdict(set)
    for usr, d in decls.items():
        if d["virtual"]:
            family_areas[find(usr)].update(refs.get(usr, ()))
    for usr in list(external):
        external.add(find(usr))

    def areas_of(usr, d):
        areas = set(refs.get(usr, ()))
        short = d["name"].rsplit("::", 1)[-1]
        areas.update(names.get(short, ()))
        if d["virtual"]:
            root = find(usr)
            if root in external:
                areas.add("program")
            areas.update(family_areas[root])
        return areas

    uncalled, test_only = [], []
    counted = 0
    for usr, d in decls.items():
        if d["file"].split("/", 1)[0] not in scope:
            continue
        if d["implicit"] or d["c_linkage"]:
            continue
        counted += 1
        areas = areas_of(usr, d)
        if not areas:
            uncalled.append(d)
        elif areas <= {"tests"}:
            test_only.append(d)

    def show(title, items):
        print(f"{title}: {len(items)}")
        if options.list:
            for d in sorted(items, key=lambda x: (x["file"], x["line"])):
                print(f"  {d['file']}:{d['line']}: {d['name']}")

    print(f"functions counted in {', '.join(scope)}: {counted}")
    show("no caller", uncalled)
    show("only tests call it", test_only)
    return 0


if __name__ == "__main__":
    sys.exit(main())
