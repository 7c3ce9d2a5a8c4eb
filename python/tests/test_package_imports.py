"""The package's modules import one another in layers: no module reaches, directly or through
others, back to one that imports it, and none hides such a reach inside a function."""

import ast
import pathlib

PACKAGE = pathlib.Path(__file__).resolve().parent.parent / "ostrel"


class _RuntimeImports(ast.NodeVisitor):
    """The package's modules that a module imports when it runs, at its top or inside a
    function: deferring an import does not undo a circle. What `if TYPE_CHECKING:` imports is
    for type checkers only."""

    def __init__(self):
        self.found = set()

    def visit_If(self, node):
        if isinstance(node.test, ast.Name) and node.test.id == "TYPE_CHECKING":
            for child in node.orelse:
                self.visit(child)
            return
        self.generic_visit(node)

    def visit_ImportFrom(self, node):
        if node.level == 1:
            if node.module:
                self.found.add(node.module)
            else:
                self.found.update(alias.name for alias in node.names)


def _graph():
    modules = {path.stem: path for path in PACKAGE.glob("*.py")}
    graph = {}
    for name, path in modules.items():
        imports = _RuntimeImports()
        imports.visit(ast.parse(path.read_text(encoding="utf-8")))
        graph[name] = imports.found & modules.keys()
    return graph


def _circle(graph):
    state = {}

    def visit(module, trail):
        state[module] = "open"
        for imported in sorted(graph.get(module, ())):
            if state.get(imported) == "open":
                return trail + [module, imported]
            if imported not in state:
                found = visit(imported, trail + [module])
                if found:
                    return found
        state[module] = "done"
        return None

    for module in sorted(graph):
        if module not in state:
            found = visit(module, [])
            if found:
                return found
    return None


def test_no_module_imports_its_way_back_to_itself():
    graph = _graph()
    graph.pop("__init__", None)  # the package imports everything and nothing imports it
    assert _circle(graph) is None
