"""Lists the end-to-end test methods of the given modules for ctest, one line each:
module|Class|method|timeout|cost, where timeout and cost are empty or read from a marker comment on
the line just above the method or its class (the method's wins):

    # ctest: timeout=240 cost=35

timeout: the seconds ctest allows the case; cost: its usual run time in seconds, so that ctest starts
the long cases first. The modules are read, not imported (importing needs the harness's packages).
"""

import ast
import re
import sys

MARKER = re.compile(r"^\s*#\s*ctest:(.*)$")
SETTING = re.compile(r"(timeout|cost)\s*=\s*(\d+)")


def marker_above(lines, node):
    """The settings of the marker comment just above node (above its decorators too)."""
    first = min([node.lineno] + [decorator.lineno for decorator in node.decorator_list])
    settings = {}
    index = first - 2
    while index >= 0 and MARKER.match(lines[index]):
        settings.update(SETTING.findall(MARKER.match(lines[index]).group(1)))
        index -= 1
    return settings


def is_test_case(node):
    """A class deriving from unittest.TestCase or TestCase by name."""
    for base in node.bases:
        name = base.attr if isinstance(base, ast.Attribute) else getattr(base, "id", "")
        if name == "TestCase":
            return True
    return False


def cases(path):
    with open(path, encoding="utf-8") as f:
        source = f.read()
    lines = source.splitlines()
    module = path.rsplit("/", 1)[-1]
    for node in ast.parse(source, path).body:
        if not (isinstance(node, ast.ClassDef) and is_test_case(node)):
            continue
        from_class = marker_above(lines, node)
        for item in node.body:
            if isinstance(item, ast.FunctionDef) and item.name.startswith("test"):
                settings = dict(from_class, **marker_above(lines, item))
                yield (module, node.name, item.name, settings.get("timeout", ""),
                       settings.get("cost", ""))


def main(paths):
    for path in sorted(paths):
        for case in cases(path):
            print("|".join(case))


if __name__ == "__main__":
    main(sys.argv[1:])
