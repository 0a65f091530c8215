#!/bin/bash
# The workspace core includes nothing of the services: services depend on the
# core, never the reverse. Any include of another folder under workspace/ (or
# of the lists in workspace/ itself, which name every service) fails, naming
# the file and the line.
set -u
core="${1:?usage: core_knows_no_service.sh WORKSPACE_CORE_FOLDER}"
shopt -s nullglob
files=("$core"/*.h "$core"/*.cpp)
if [ ${#files[@]} -eq 0 ]; then
    echo "no sources found in $core" >&2
    exit 1
fi
found=$(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"workspace/' "${files[@]}" |
        grep -vE '#[[:space:]]*include[[:space:]]*"workspace/core/')
if [ -n "$found" ]; then
    echo "The workspace core includes a service (move the code to the service, or hand it to the core):" >&2
    echo "$found" >&2
    exit 1
fi
echo "workspace core: ${#files[@]} files, no service included"
