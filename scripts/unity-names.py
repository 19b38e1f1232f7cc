#!/usr/bin/env python3
"""Names of file-local helpers (in an unnamed namespace, or static at namespace scope) that
two units of one batched target define. Such units compile as one translation unit in a unity
batch, where the two definitions clash or, worse, one overloads the other and takes its calls.
The batched targets are the service's and the shell's; units that compile alone
(service/cmake/unity-alone.cmake) are left out. Exits 1 when a name is shared.
Usage: scripts/unity-names.py [service dir] (the shell beside it is read too)"""
import re
import sys
from pathlib import Path

service = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "service")


def cmake_list(text, opener):
    """The words of the first `opener ... )` in a CMake file."""
    at = text.find(opener)
    if at < 0:
        return []
    body = text[at + len(opener):text.index(")", at)]
    return [w for w in re.sub(r"#[^\n]*", "", body).split() if not w.startswith("$")]


def units():
    top = (service / "CMakeLists.txt").read_text()
    alone_text = (service / "cmake" / "unity-alone.cmake").read_text()
    alone = set(cmake_list(alone_text, "set(LEDGROVE_UNITY_ALONE\n"))
    alone |= {"tests/" + u for u in cmake_list(alone_text, "set(LEDGROVE_UNITY_ALONE_TESTS\n")}
    alone |= set(cmake_list(alone_text, "set(LEDGROVE_UNITY_ALONE_HTTP"))
    tests = (service / "tests" / "CMakeLists.txt").read_text()
    targets = {
        "ledgrove_service_core": [service / u for u in cmake_list(top, "add_library(ledgrove_service_core STATIC")
                                  if u not in alone],
        "ledgrove_service_http": [service / u for u in cmake_list(top, "add_library(ledgrove_service_http STATIC")
                                  if u not in alone],
        "ledgrove_service_tests": [service / "tests" / u for u in cmake_list(tests, "add_executable(ledgrove_service_tests")
                                   if "tests/" + u not in alone],
        "ledgrove_realtime_hub_test": [service / "tests" / u for u in
                                       cmake_list(tests, "add_executable(ledgrove_realtime_hub_test")],
    }
    # the shell's targets compile as one batch each
    shell = service.parent / "shell"
    if shell.is_dir():
        updater = (shell / "src" / "updater" / "CMakeLists.txt").read_text()
        updater = updater.replace("${LEDGROVE_UPDATER_TESTS}/", "../../tests/unit/updater/")
        listed = [
            (shell, shell / "CMakeLists.txt", ["ledgrove_shell_core", "ledgrove_frame", "ledgrove_shell_app"], "add_library"),
            (shell / "context", shell / "context" / "CMakeLists.txt", ["ledgrove_context_records"], "add_library"),
            (shell / "tests" / "unit", shell / "tests" / "unit" / "CMakeLists.txt",
             ["ledgrove_shell_tests", "ledgrove_shell_app_tests"], "add_executable"),
        ]
        for here, cmake, names, command in listed:
            text = cmake.read_text()
            for name in names:
                words = cmake_list(text, f"{command}({name}")
                targets[name] = [here / w for w in words if w not in ("STATIC", "OBJECT")]
        here = shell / "src" / "updater"
        targets["ledgrove_updater"] = [here / u for u in cmake_list(updater, "add_library(ledgrove_updater STATIC")]
        targets["ledgrove_updater_tests"] = [here / u for u in cmake_list(updater, "add_executable(ledgrove_updater_tests")]
    return {t: [u.resolve() for u in us if u.suffix == ".cpp"] for t, us in targets.items()}


def stripped(text):
    """The code without comments, strings, characters and preprocessor lines."""
    text = re.sub(r'R"(\w*)\((?:.|\n)*?\)\1"', '""', text)
    text = re.sub(r"//[^\n]*|/\*(?:.|\n)*?\*/", " ", text)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(?:\\.|[^'\\\n])*'", "''", text)
    return re.sub(r"^\s*#[^\n]*", "", text, flags=re.M)


KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "decltype", "operator", "alignas", "static_assert"}


def head_name(head):
    """The name a statement at namespace scope defines, or None."""
    head = re.sub(r"template\s*<[^{;]*?>\s*", "", head).strip()
    # using-declarations and namespace aliases name what is defined elsewhere; the same alias
    # twice in one unit is allowed
    if not head or head.startswith(("using namespace", "extern", "friend", "namespace")):
        return None
    if head.startswith("using") and "=" not in head:
        return None
    m = re.match(r"(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)", head)
    if m:
        return m.group(1)
    m = re.match(r"using\s+(\w+)\s*=", head)
    if m:
        return None
    m = re.search(r"(\w+)\s*\(", head)
    if m and re.fullmatch(r"[A-Z][A-Z0-9_]*", m.group(1)):
        return None  # a macro's use (TEST, TEST_F)
    before_eq = head.split("=", 1)[0]
    if m and "=" not in head[:m.start()] and m.group(1) not in KEYWORDS:
        return m.group(1)
    m = re.search(r"(\w+)\s*(?:\[[^\]]*\])?\s*$", before_eq.split("{", 1)[0])
    return m.group(1) if m and m.group(1) not in KEYWORDS else None


def local_names(path):
    """Names defined with internal linkage at namespace scope of one unit."""
    code = stripped(path.read_text(errors="replace"))
    names = set()
    stack = []  # "anon", "ns" or "block" per open brace
    head = ""
    i = 0
    while i < len(code):
        c = code[i]
        at_ns = all(s != "block" for s in stack)
        if c == "{":
            if at_ns:
                m = re.search(r"namespace\s*([\w:]*)\s*$", head)
                if m:
                    stack.append("ns" if m.group(1) else "anon")
                    head = ""
                    i += 1
                    continue
                if re.search(r"extern\s*\"\"\s*$", head):
                    stack.append("ns")
                    head = ""
                    i += 1
                    continue
                internal = "anon" in stack or re.match(r"\s*(?:inline\s+)?static\b", head)
                name = head_name(head)
                if internal and name:
                    names.add(name)
                # an initialiser's braces end at ';', a body's at its '}'
                is_init = re.search(r"=\s*$", head) is not None
                stack.append("block")
                head = "" if not is_init else head
                i += 1
                continue
            stack.append("block")
        elif c == "}":
            if stack:
                stack.pop()
            if all(s != "block" for s in stack):
                head = ""
        elif c == ";" and at_ns:
            internal = "anon" in stack or re.match(r"\s*(?:inline\s+)?static\b", head)
            name = head_name(head)
            if internal and name and not re.match(r"\s*(?:struct|class|enum)\s+\w+\s*$", head):
                names.add(name)
            head = ""
        elif at_ns:
            head += c
        i += 1
    return names


def main():
    shared = []
    for target, us in units().items():
        seen = {}
        for u in us:
            for name in local_names(u):
                seen.setdefault(name, []).append(str(u.relative_to(service.parent.resolve())))
        shared += [(target, n, u) for n, u in sorted(seen.items()) if len(u) > 1]
    for target, name, us in shared:
        print(f"{target}: {name} is file-local in {', '.join(us)}")
    if shared:
        print("give each its own name (or move it to a shared header), or list the unit in cmake/unity-alone.cmake")
    return 1 if shared else 0


if __name__ == "__main__":
    sys.exit(main())
