#!/usr/bin/env bash
# The station's programs reach the database only through the database worker: outside the database
# library no source opens a connection or runs a statement, and inside it only the connection, the
# worker and the two helpers they run (the file check, the log guard) open one. The record views
# (recordsview/) fill a caller's table from its database object; no program links them. The database
# library itself links neither the server link nor Qt Widgets. The pages reach the worker only
# through the station core.
# Usage: dbaccess.sh SOURCE_DIR
set -u
root=${1:?source folder}
cd "$root" || exit 2

# The programs' own sources; tools/ are programs of their own (stationdb is the technician's direct
# access to the file), tests/ and bench/ are not shipped.
program_dirs=()
for dir in */; do
    dir=${dir%/}
    case $dir in
    tests | bench | tools | docs | packaging | scripts | cmake | build*) continue ;;
    esac
    program_dirs+=("$dir")
done

opens='QSqlDatabase::(addDatabase|database|cloneDatabase)[[:space:]]*\(|connectSql[[:space:]]*\('
queries='QSqlQuery|QSqlDatabase|QSqlTableModel|QSqlQueryModel'
# The database object's operations: on the GUI side only its file name and open options are read.
operations='(->|\.)((Select_|Insert_|Delete_|Update_|Updata_|select_ui_|SelectInfo_)[A-Za-z_]*|GetRowounts|checkpoint|useWriteAheadLog|closeConnection|connection|outbox|history|settings|bindings|records)[[:space:]]*\('
allowed_openers='^sqliteassistant/((DatabaseConnection|SqliteAssistant|DatabaseWorker|DatabaseCheck|DatabaseLogGuard)\.cpp|[A-Za-z]+\.h)$'

failed=0
scanned=0
openers_seen=0
while IFS= read -r file; do
    scanned=$((scanned + 1))
    # Comments do not count.
    code=$(sed -e 's://.*$::' "$file")
    if grep -Eq "$opens" <<<"$code"; then
        if [[ $file =~ $allowed_openers ]]; then
            [[ $file == *.cpp ]] && openers_seen=$((openers_seen + 1))
        else
            echo "FAIL: $file opens a database connection:"
            grep -En "$opens" "$file" | sed 's/^/    /'
            failed=1
        fi
    fi
    case $file in
    sqliteassistant/* | recordsview/*) continue ;;
    esac
    for pattern in "$queries" "$operations"; do
        if grep -Eq "$pattern" <<<"$code"; then
            echo "FAIL: $file reaches the database itself (ask the database worker):"
            grep -En "$pattern" "$file" | grep -v '^[0-9]*:[[:space:]]*//' | sed 's/^/    /'
            failed=1
        fi
    done
done < <(find "${program_dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

# The station's pages ask its core, never the database worker: under vidstation/ only the core's
# builder (StationSetup) may name the worker's header or the core's worker, and the start's check
# (DatabaseGate), which runs a short-lived worker of its own before the core exists.
pages_scanned=0
while IFS= read -r file; do
    pages_scanned=$((pages_scanned + 1))
    case $file in
    vidstation/StationSetup.* | vidstation/DatabaseGate.*) continue ;;
    esac
    code=$(sed -e 's://.*$::' "$file")
    if grep -Eq '#include[[:space:]]*[<"]DatabaseWorker\.h[>"]|databaseWorker[[:space:]]*\(' <<<"$code"; then
        echo "FAIL: $file reaches the database worker itself (ask the station core):"
        grep -En 'DatabaseWorker\.h|databaseWorker[[:space:]]*\(' "$file" | sed 's/^/    /'
        failed=1
    fi
done < <(find vidstation -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

# The database library stands below the server link and the widgets: it links neither, and includes
# none of the link's headers (the address and key forms are settingforms/).
if grep -Eq 'tcpsockethelper|Qt5::Widgets' sqliteassistant/CMakeLists.txt; then
    echo "FAIL: sqliteassistant/CMakeLists.txt links the server link or Qt Widgets"
    failed=1
fi
link_headers=$(cd TCPSocketHelper && ls -- *.h | sed 's/\./\\./g' | paste -sd'|')
if [ -z "$link_headers" ]; then
    echo "FAIL: no headers found in TCPSocketHelper/"
    failed=1
elif grep -En "#include [<\"]($link_headers|QtWidgets[^>\"]*)[>\"]" sqliteassistant/*; then
    echo "FAIL: the database library includes a header of the server link or of Qt Widgets"
    failed=1
fi

# A scan that found nothing proves nothing: the folders or the names it knows have moved.
if ((scanned < 50)); then
    echo "FAIL: only $scanned source files found under ${program_dirs[*]}"
    failed=1
fi
if ((pages_scanned < 20)); then
    echo "FAIL: only $pages_scanned source files found under vidstation/"
    failed=1
fi
if ((openers_seen < 2)); then
    echo "FAIL: the connection and the worker were not found opening a connection ($openers_seen)"
    failed=1
fi
if ((failed)); then
    echo "0 passed, 1 failed"
    exit 1
fi
echo "database access: $scanned files, connections opened only by the database library's connection and worker; the pages ask the station core"
echo "1 passed, 0 failed"
