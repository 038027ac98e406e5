#!/bin/sh
# Each folder of src/ includes only what lies below it: storage, parallel, keywords, collection,
# then search and note side by side, then platform and windows. Threads and io_uring live in
# parallel alone. Run from the repository's root.
status=0
above() {  # folder, the folders above it
    folder=$1
    shift
    for up in "$@"; do
        if grep -rlE "#include \"$up/" "src/$folder"; then
            echo "src/$folder includes from src/$up, which lies above it" >&2
            status=1
        fi
    done
}
above storage parallel keywords collection search note platform windows
above parallel keywords collection search note platform windows
above keywords collection search note platform windows
above collection search note platform windows
above search note platform windows
above note search platform windows
above platform windows
if grep -rlE 'std::thread|jthread|io_uring|liburing' src/storage src/keywords src/collection \
    src/search src/note; then
    echo "threads outside src/parallel" >&2
    status=1
fi
exit $status
