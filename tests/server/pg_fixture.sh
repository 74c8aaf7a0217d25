#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: `start FOLDER` makes a new
# cluster in FOLDER, listening on a Unix socket in FOLDER/socket only (no
# TCP), with the database "veradun" and the login role "veradun";
# `stop FOLDER` stops it and removes FOLDER. As root the server runs as the
# postgres system user.
set -euo pipefail
action="$1"
folder="$2"
bin="$(pg_config --bindir 2>/dev/null || true)"
if [ ! -x "$bin/initdb" ]; then
    bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
fi
as_server=()
if [ "$(id -u)" -eq 0 ]; then
    as_server=(runuser -u postgres --)
fi

case "$action" in
start)
    "$0" stop "$folder" 2>/dev/null || true
    mkdir -p "$folder/socket"
    if [ "$(id -u)" -eq 0 ]; then
        chown -R postgres: "$folder"
    fi
    "${as_server[@]}" "$bin/initdb" -D "$folder/data" -U veradun --auth=trust -E UTF8 --locale=C.UTF-8 >"$folder/initdb.log"
    "${as_server[@]}" "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w \
        -o "-c listen_addresses='' -k $folder/socket -c fsync=off" start >/dev/null
    "${as_server[@]}" "$bin/createdb" -h "$folder/socket" -U veradun veradun
    echo "server up: postgresql:///veradun?host=$folder/socket&user=veradun"
    ;;
stop)
    if [ -f "$folder/data/postmaster.pid" ]; then
        "${as_server[@]}" "$bin/pg_ctl" -D "$folder/data" -m fast -w stop >/dev/null
    fi
    rm -rf "$folder"
    ;;
*)
    echo "usage: $0 start|stop FOLDER" >&2
    exit 2
    ;;
esac
