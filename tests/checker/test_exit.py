"""What a host process does at exit after a project run: astroid's cached trees are left to the
system instead of being walked and freed by the collector, and the host's own exit work is untouched."""
import json
import subprocess
import sys
import textwrap

# The host registers its own exit hook before it loads the package, so that hook runs after the
# package's (exit hooks run last registered first) and sees what the package's left behind.
HOST = textwrap.dedent(
    """
    import atexit, gc, json, os, sys

    def report():
        import astroid
        trees = [tree for name, tree in astroid.MANAGER.astroid_cache.items() if name.startswith("shop")]
        nodes = [node for tree in trees for node in tree.nodes_of_class(astroid.nodes.NodeNG)]
        log = open(os.path.join(sys.argv[1], "exit.json"), "w")
        json.dump({"trees": len(trees), "nodes": len(nodes),
                   "tracked": sum(gc.is_tracked(node) for node in nodes)}, log)
        log.close()
        # Output written at exit still reaches the host's stream.
        print("host exit hook ran")

    atexit.register(report)
    root = sys.argv[1]
    os.chdir(root)
    sys.path.insert(0, root)
    from quillmend.staticanalysis import checker
    records = checker.get_messages(root, {"shop/models.py": None, "shop/views.py": None}, jobs=1)
    print(json.dumps(sorted(record["message-id"] for record in records)))
    """
)

PROJECT = {
    "shop/__init__.py": "",
    "shop/models.py": "from django.db import models\n\n\nclass Item(models.Model):\n"
    "    name = models.CharField(max_length=10, null=True)\n",
    "shop/views.py": "from shop.models import Item\n\n\ndef count():\n    return len(Item.objects.all())\n",
}


def run_host(root, script):
    return subprocess.run(
        [sys.executable, "-c", script, str(root)], capture_output=True, text=True, timeout=300, check=False
    )


def test_cached_trees_are_off_the_collectors_books_at_exit_and_the_host_exits_cleanly(tmp_path, write_tree):
    root = write_tree(tmp_path, PROJECT)
    done = run_host(root, HOST)

    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert json.loads(lines[-2]) == ["C2000", "C9000"]
    assert lines[-1] == "host exit hook ran"
    at_exit = json.loads((root / "exit.json").read_text())
    assert at_exit["trees"] == 2 and at_exit["nodes"] > 20
    assert at_exit["tracked"] == 0
    assert "Traceback" not in done.stderr


def test_a_host_that_never_ran_a_lint_exits_cleanly(tmp_path):
    done = run_host(tmp_path, "from quillmend.staticanalysis import checker\nprint('loaded')\n")
    assert done.returncode == 0
    assert done.stdout.strip() == "loaded"
    assert done.stderr == ""
