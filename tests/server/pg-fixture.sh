#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: `start FOLDER` makes a new
# cluster in FOLDER, listening on a Unix socket in FOLDER/socket only (no
# TCP), with the database "veradun" and the login role "veradun";
# `stop FOLDER` stops it and removes FOLDER. As root the server runs as the
# postgres system user.
# `start FOLDER tls` makes a cluster that listens on TCP 127.0.0.1 only, on a
# free port written to FOLDER/port, with TLS on: a certificate authority made
# here (FOLDER/tls/ca.crt), a server certificate it signed for localhost and
# 127.0.0.1, and a second authority that signed nothing (FOLDER/tls/other-ca.crt).
# `start FOLDER zh` makes a cluster as a lab that works in Chinese sets one
# up: initdb takes the system's locale (zh_CN.UTF-8), so the server speaks
# Chinese (lc_messages); it listens on its socket and on TCP 127.0.0.1
# without TLS (the port in FOLDER/port). Besides "veradun" (trusted) it has
# the login role "tech", whose password, "tech-password", is asked for.
# `halt FOLDER` stops the server at once, as a crash would, keeping FOLDER;
# `resume FOLDER` starts it again as it was.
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

# The authority and the server certificate, as a site would make them.
make_certificates() {
    local tls="$1/tls"
    mkdir -p "$tls"
    local subject
    for authority in ca other-ca; do
        subject="/CN=Veradun test $authority"
        openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "$subject" \
            -keyout "$tls/$authority.key" -out "$tls/$authority.crt" 2>/dev/null
    done
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
        -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$tls/server.ext"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial \
        -days 2 -extfile "$tls/server.ext" -out "$tls/server.crt" 2>/dev/null
    chmod 600 "$tls/server.key"
}

run_server() {
    "${as_server[@]}" "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -o "$(cat "$folder/options")" start >/dev/null
}

case "$action" in
start)
    "$0" stop "$folder" 2>/dev/null || true
    mkdir -p "$folder/socket"
    options="-c listen_addresses='' -k $folder/socket -c fsync=off"
    if [ "${3:-}" = "tls" ]; then
        make_certificates "$folder"
        options="$options -c ssl=on -c ssl_cert_file=$folder/tls/server.crt -c ssl_key_file=$folder/tls/server.key"
        options="${options/listen_addresses=\'\'/listen_addresses=127.0.0.1}"
    fi
    if [ "$(id -u)" -eq 0 ]; then
        chown -R postgres: "$folder"
    fi
    if [ "${3:-}" = "zh" ]; then
        options="${options/listen_addresses=\'\'/listen_addresses=127.0.0.1} -c lc_messages=zh_CN.UTF-8"
        # Without the locale the server would quietly speak English: the
        # test would then prove nothing.
        if ! locale -a | grep -qix 'zh_CN\.utf-\?8'; then
            echo "the zh_CN.UTF-8 locale is missing: scripts/install-deps.sh --test makes it" >&2
            exit 1
        fi
        "${as_server[@]}" env LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 "$bin/initdb" -D "$folder/data" -U veradun \
            --auth=trust -E UTF8 >"$folder/initdb.log"
        cat >"$folder/data/pg_hba.conf" <<'HBA'
local all veradun trust
local all tech scram-sha-256
host all veradun 127.0.0.1/32 trust
host all tech 127.0.0.1/32 scram-sha-256
HBA
    else
        "${as_server[@]}" "$bin/initdb" -D "$folder/data" -U veradun --auth=trust -E UTF8 --locale=C.UTF-8 >"$folder/initdb.log"
    fi
    if [ "${3:-}" = "tls" ] || [ "${3:-}" = "zh" ]; then
        # A port another program holds makes the server give up: the next one is tried.
        for port in $(shuf -i 20000-60000 -n 20); do
            echo "$options -p $port" >"$folder/options"
            if run_server 2>/dev/null; then
                echo "$port" >"$folder/port"
                break
            fi
        done
        [ -f "$folder/port" ]
    else
        echo "$options" >"$folder/options"
        run_server
    fi
    "${as_server[@]}" "$bin/createdb" -h "$folder/socket" -p "$(cat "$folder/port" 2>/dev/null || echo 5432)" -U veradun veradun
    if [ "${3:-}" = "zh" ]; then
        "${as_server[@]}" "$bin/psql" -q -h "$folder/socket" -p "$(cat "$folder/port")" -U veradun -d veradun \
            -c "CREATE ROLE tech LOGIN PASSWORD 'tech-password'"
    fi
    echo "server up: postgresql:///veradun?host=$folder/socket&user=veradun"
    ;;
halt)
    "${as_server[@]}" "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null
    ;;
resume)
    run_server
    ;;
stop)
    if [ -f "$folder/data/postmaster.pid" ]; then
        "${as_server[@]}" "$bin/pg_ctl" -D "$folder/data" -m fast -w stop >/dev/null
    fi
    rm -rf "$folder"
    ;;
*)
    echo "usage: $0 start FOLDER [tls|zh] | stop|halt|resume FOLDER" >&2
    exit 2
    ;;
esac
