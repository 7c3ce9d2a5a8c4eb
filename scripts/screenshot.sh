#!/usr/bin/env bash
# Renders the workbench with a form of two controls to docs/workbench.png (the README's
# picture), headless, after a few steps on the first control so that the panels and the log
# have something to show. Builds the default preset first when needed.
set -euo pipefail
cd "$(dirname "$0")/.."
b=build/default
if [ ! -x "$b/bin/ostrel-workbench" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)" --target ostrel ostrel-workbench ostrel_scripting \
    ostrel_quorvane_ocx
fi
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
export OSTREL_REGISTRY=$work/registry.reg QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export LC_ALL=C TZ=UTC
"$b/bin/ostrel" register "$b/lib/ostrel-scripting.so" "$b/lib/Quorvane.ocx" >/dev/null
cat >"$work/demo.frm" <<'FORM'
Begin Ostrel.Quorvane Quorvane1
   m_FileName = "README.md"
   m_FolderName = "docs"
   Left = 600
   Top = 450
End
Begin Ostrel.Quorvane Quorvane2
   m_FolderName = "C:\tmp"
   Left = 1800
   Top = 450
End
FORM
cat >"$work/steps.txt" <<'STEPS'
FileExist
ShowSizeFile
FName
DataCreated
STEPS
mkdir -p docs
"$b/bin/ostrel-workbench" "$work/demo.frm" --run "$work/steps.txt" --name Quorvane1 \
  --screenshot docs/workbench.png
echo "wrote docs/workbench.png"
