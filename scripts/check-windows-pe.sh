#!/usr/bin/env bash
# Reads the PE headers, imports and resources of Windows exes built by mingw-w64 and fails on
# anything a release must not lack:
#   - only DLLs that ship with Windows are imported (each exe is one self-contained file), and of
#     those only ones the loader takes from System32 whatever lies beside the exe (KnownDLLs, and
#     comctl32 through the manifest); others, such as oleacc and shcore, are loaded from System32
#     by the program itself;
#   - ASLR and DEP are on (DYNAMIC_BASE, NX_COMPAT; HIGH_ENTROPY_VA for 64-bit exes), and a
#     32-bit exe is large-address-aware;
#   - an icon, a version block and a manifest that is long-path aware, asInvoker and lists
#     Windows 7 to 11;
#   - where the exe still has its symbols: the stack protector and fortified calls are linked in.
#   bash scripts/check-windows-pe.sh EXE...
set -euo pipefail

# Windows' own DLLs that a planted copy beside the exe cannot replace; anything else would have to
# be shipped beside the exe, or is one the loader would take from there first.
system_dlls='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|ole32|oleaut32|advapi32|msvcrt|shlwapi|api-ms-win-[a-z0-9-]+)\.dll$'
# Windows 7 and Windows 10/11 in the manifest's supportedOS list.
windows7='{35138b9a-5d96-4fbd-8e2d-a2440225f93a}'
windows10='{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'

failed=0
for exe in "$@"; do
  problems=()
  headers=$(x86_64-w64-mingw32-objdump -p "$exe")
  format=$(sed -n 's/.*file format //p' <<<"$headers" | head -n 1)

  while read -r dll; do
    if ! grep -qiE "$system_dlls" <<<"$dll"; then problems+=("imports $dll, which Windows does not ship or the loader may take from beside the exe"); fi
  done < <(sed -n 's/^\tDLL Name: //p' <<<"$headers")

  flags=(DYNAMIC_BASE NX_COMPAT)
  case $format in
    pei-x86-64) flags+=(HIGH_ENTROPY_VA) ;;
    pei-i386)
      grep -qx $'\tlarge address aware' <<<"$headers" || problems+=("is not large-address-aware")
      ;;
    *) problems+=("has the unexpected format '$format'") ;;
  esac
  for flag in "${flags[@]}"; do
    grep -qx $'\t*'"$flag" <<<"$headers" || problems+=("lacks $flag")
  done

  # The resource types at the top of the resource tree: 14 icon group, 16 version, 24 manifest.
  types=$(sed -nE 's/^[0-9a-f]+   Entry: ID: 0x0*([0-9a-f]+),.*/\1/p' <<<"$headers")
  for type in e:icon 10:version 18:manifest; do
    grep -qx "${type%%:*}" <<<"$types" || problems+=("has no ${type#*:} resource")
  done
  # The manifest is stored as its own UTF-8 text.
  for text in '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true<' \
    'level="asInvoker"' "$windows7" "$windows10"; do
    grep -qaF "$text" "$exe" || problems+=("has no $text in its manifest")
  done

  symbols=$(x86_64-w64-mingw32-nm "$exe" 2>/dev/null || true)
  if [ -n "$symbols" ]; then
    grep -qE ' _?__stack_chk_fail$' <<<"$symbols" || problems+=("has no stack protector")
    # The fortified calls are libssp's __*_chk functions, linked in only where the code uses them.
    grep -qE ' _?__[a-z]+_chk$' <<<"$symbols" || problems+=("has no fortified call")
  fi

  if [ ${#problems[@]} -gt 0 ]; then
    failed=1
    for problem in "${problems[@]}"; do echo "check-windows-pe: $exe $problem" >&2; done
  else
    echo "check-windows-pe: $(basename "$exe") ($format): flags, imports and resources as expected"
  fi
done
exit "$failed"
