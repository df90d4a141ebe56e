// The local translation adapter, written to the data folder before every run so the file always
// matches the running application.
#include "service/ai/translate_service.hpp"

namespace talvo::service::ai {

// The raw literal hands Python its `\n` escapes untouched, and the script may not contain the
// closing sequence `)PY"`. Argos is imported inside functions that run within the `try`, so a
// missing library still ends in an error line and exit code 1. `ensure_pair` fetches a package
// only when no installed one covers the pair. Blank or non-string items are passed through,
// keeping one output per input at the same index. With four texts the first one reports 25.0,
// which `progressOf` turns into 0.25. `json.dumps` escapes line breaks and non-ASCII characters,
// so the answer stays on one line whatever the locale.
const char* const kTranslateAdapterScript = R"PY(#!/usr/bin/env python3
# Translates subtitle texts with Argos Translate for the editor.
# stdin: {"texts": [...]}; stderr: "PROGRESS <percent>" after each text;
# stdout: one line {"texts": [...]} (exit 0) or {"error": "..."} (exit 1).
import argparse
import json
import os
import sys

# The package index is the library's own; nothing from outside may point it elsewhere.
for name in list(os.environ):
    if name.startswith("ARGOS_") and ("INDEX" in name or "URL" in name):
        del os.environ[name]


def ensure_pair(from_code, to_code):
    from argostranslate import package, translate
    installed = {lang.code: lang for lang in translate.get_installed_languages()}
    if from_code in installed and to_code in installed:
        if installed[from_code].get_translation(installed[to_code]) is not None:
            return
    package.update_package_index()
    for pkg in package.get_available_packages():
        if pkg.from_code == from_code and pkg.to_code == to_code:
            package.install_from_path(pkg.download())
            return
    raise RuntimeError("no translation package from %s to %s" % (from_code, to_code))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", default="argos", choices=["argos"])
    parser.add_argument("--from", dest="from_code", required=True)
    parser.add_argument("--to", dest="to_code", required=True)
    args = parser.parse_args()
    try:
        texts = json.loads(sys.stdin.read()).get("texts", [])
        ensure_pair(args.from_code, args.to_code)
        from argostranslate import translate
        out = []
        count = len(texts)
        for index, text in enumerate(texts):
            if not isinstance(text, str) or not text.strip():
                out.append(text)
            else:
                out.append(translate.translate(text, args.from_code, args.to_code))
            percent = min(100.0, max(0.0, (index + 1) / count * 100.0))
            sys.stderr.write("PROGRESS %.1f\n" % percent)
            sys.stderr.flush()
        if len(out) != len(texts):
            raise RuntimeError("the translation lost texts")
        sys.stdout.write(json.dumps({"texts": out}, ensure_ascii=True) + "\n")
        return 0
    except Exception as error:
        sys.stdout.write(json.dumps({"error": str(error)}, ensure_ascii=True) + "\n")
        return 1


if __name__ == "__main__":
    sys.exit(main())
)PY";

}  // namespace talvo::service::ai
