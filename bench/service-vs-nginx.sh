#!/usr/bin/env bash
# The web service against Debian's nginx serving the same files, measured with
# wrk in one run and printed side by side:
#   catalog   GET /v1/catalog?platform=linux from the service, against nginx
#             serving the same JSON as a static file;
#   download  POST /v1/download of a 64 MB installer archive from the service,
#             against nginx serving the same zip as a static file;
#   front     the same download through nginx in front of the service
#             (zav-service --accel-redirect, service/nginx/zav-service.conf).
# Each load is wrk with 2 threads and 16 connections for SECONDS (default 5).
# Everything runs on free loopback ports from a temporary folder and is
# stopped when the script ends.
#
#   bash bench/service-vs-nginx.sh [SECONDS]
#
# Needs a build (scripts/build.sh) and nginx-light and wrk (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-5}
service_bin=build/service/zav-service
product=velvet-drift

for tool in "$service_bin" /usr/sbin/nginx /usr/bin/wrk; do
    if [ ! -x "$tool" ]; then
        echo "Missing $tool: run scripts/setup.sh and scripts/build.sh first." >&2
        exit 1
    fi
done

source bench/common.sh
chmod 755 "$work"

free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 40000))
        if ! (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then
            echo "$port"
            return
        fi
    done
}

wait_for_port() {
    for _ in $(seq 200); do
        if (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null; then
            return
        fi
        sleep 0.05
    done
    echo "Nothing listens on port $1." >&2
    exit 1
}

# Starts zav-service with the given options on a free port and stores the
# port in the variable named first (not in a subshell: its process is kept).
start_service() {
    local var=$1 log="$work/service-$1.log"
    shift
    "$service_bin" --port 0 --releases "$work/releases" "$@" > "$log" 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do
        if grep -q 'http://' "$log"; then
            printf -v "$var" '%s' "$(sed -n 's|.*http://127.0.0.1:\([0-9]*\).*|\1|p' "$log")"
            return
        fi
        sleep 0.05
    done
    echo "The service did not start:" >&2
    cat "$log" >&2
    exit 1
}

# Runs nginx in the foreground with a configuration file inside its own prefix folder.
start_nginx() {
    local prefix=$1
    /usr/sbin/nginx -p "$prefix/" -c "$prefix/nginx.conf" -e "$prefix/error.log" -g 'daemon off;' &
    pids+=($!)
}

# The release folder: the 64 MB archive measured, and a small one for each
# other product, so that the catalog lists all six.
mkdir -p "$work/static"
for id in velvet-drift quartzgate ember-plate north-bus tidal-eq moth-wing-sat; do
    mkdir -p "$work/releases/products/$id/linux"
    head -c 100000 /dev/urandom > "$work/releases/products/$id/linux/1.0.0.zip"
done
archive="$work/releases/products/$product/linux/1.0.0.zip"
head -c $((64 << 20)) /dev/urandom > "$archive"
cp "$archive" "$work/static/archive.zip"

start_service service_port
start_service front_service_port --accel-redirect /_releases/
curl -sf "http://127.0.0.1:$service_port/v1/catalog?platform=linux" > "$work/static/catalog.json"

user=$(id -un)

# nginx serving the same catalog and archive as static files.
static_port=$(free_port)
mkdir -p "$work/nginx-static"
cat > "$work/nginx-static/nginx.conf" <<CONF
user $user;
worker_processes auto;
pid nginx.pid;
events { worker_connections 4096; }
http {
    include /etc/nginx/mime.types;
    access_log access.log;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 1000;
    client_body_temp_path client_body_temp;
    proxy_temp_path proxy_temp;
    fastcgi_temp_path fastcgi_temp;
    uwsgi_temp_path uwsgi_temp;
    scgi_temp_path scgi_temp;
    server {
        listen 127.0.0.1:$static_port;
        root $work/static;
    }
}
CONF
start_nginx "$work/nginx-static"

# nginx in front of the service, with the repository's configuration.
front_port=$(free_port)
mkdir -p "$work/nginx-front"
sed -e "s|listen 80;|listen 127.0.0.1:$front_port;|" \
    -e "s|server 127.0.0.1:8080;|server 127.0.0.1:$front_service_port;|" \
    -e "s|alias /srv/zav/releases/;|alias $work/releases/;|" \
    -e "s|user www-data;|user $user;|" \
    service/nginx/zav-service.conf > "$work/nginx-front/nginx.conf"
start_nginx "$work/nginx-front"

wait_for_port "$static_port"
wait_for_port "$front_port"

cat > "$work/download.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"product": "$product", "platform": "linux"}'
wrk.headers["Content-Type"] = "application/json"
LUA

# Every answer is checked once before it is measured (this also computes the archive's digest).
check() {
    local label=$1 expected=$2; shift 2
    local size
    size=$(curl -sf -o /dev/null -w '%{size_download}' "$@") || { echo "$label: the request failed." >&2; exit 1; }
    if [ "$size" != "$expected" ]; then
        echo "$label: $size bytes instead of $expected." >&2
        exit 1
    fi
}
catalog_size=$(stat -c %s "$work/static/catalog.json")
archive_size=$(stat -c %s "$archive")
post=(-X POST -H 'Content-Type: application/json' -d "{\"product\": \"$product\", \"platform\": \"linux\"}")
check "service catalog" "$catalog_size" "http://127.0.0.1:$service_port/v1/catalog?platform=linux"
check "nginx catalog" "$catalog_size" "http://127.0.0.1:$static_port/catalog.json"
check "service download" "$archive_size" "${post[@]}" "http://127.0.0.1:$service_port/v1/download"
check "nginx download" "$archive_size" "http://127.0.0.1:$static_port/archive.zip"
check "front download" "$archive_size" "${post[@]}" "http://127.0.0.1:$front_port/v1/download"

# Runs wrk and prints "REQUESTS_PER_SECOND MEGABYTES_PER_SECOND".
measure() {
    local out
    out=$(wrk -t2 -c16 -d"${seconds}s" --timeout 30s "$@")
    if grep -qE 'Non-2xx|Socket errors' <<< "$out"; then
        echo "wrk reported failures for $*:" >&2
        echo "$out" >&2
    fi
    awk '/^Requests\/sec:/ { rps = $2 }
         /^Transfer\/sec:/ {
             v = $2; unit = v; sub(/^[0-9.]+/, "", unit); sub(/[A-Za-z]+$/, "", v)
             f = unit == "GB" ? 1024 : unit == "MB" ? 1 : unit == "KB" ? 1 / 1024 : 1 / 1048576
             mbs = v * f
         }
         END { printf "%.0f %.1f\n", rps, mbs }' <<< "$out"
}

echo "Measuring, ${seconds} s each: wrk -t2 -c16, a ${archive_size}-byte archive, a ${catalog_size}-byte catalog."
read -r cat_svc_rps cat_svc_mbs < <(measure "http://127.0.0.1:$service_port/v1/catalog?platform=linux")
read -r cat_ngx_rps cat_ngx_mbs < <(measure "http://127.0.0.1:$static_port/catalog.json")
read -r dl_svc_rps dl_svc_mbs < <(measure -s "$work/download.lua" "http://127.0.0.1:$service_port/v1/download")
read -r dl_ngx_rps dl_ngx_mbs < <(measure "http://127.0.0.1:$static_port/archive.zip")
read -r dl_front_rps dl_front_mbs < <(measure -s "$work/download.lua" "http://127.0.0.1:$front_port/v1/download")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r >= t ? "met" : "NOT met") }'; }

cat_ratio=$(ratio "$cat_svc_rps" "$cat_ngx_rps")
dl_ratio=$(ratio "$dl_svc_mbs" "$dl_ngx_mbs")
front_ratio=$(ratio "$dl_front_mbs" "$dl_ngx_mbs")

echo
printf '%-44s %12s %14s\n' "" "requests/s" "MB/s"
printf '%-44s %12s %14s\n' "catalog: zav-service" "$cat_svc_rps" "$cat_svc_mbs"
printf '%-44s %12s %14s\n' "catalog: nginx, static JSON" "$cat_ngx_rps" "$cat_ngx_mbs"
printf '%-44s %12s %14s\n' "download 64 MB: zav-service" "$dl_svc_rps" "$dl_svc_mbs"
printf '%-44s %12s %14s\n' "download 64 MB: nginx, static zip" "$dl_ngx_rps" "$dl_ngx_mbs"
printf '%-44s %12s %14s\n' "download 64 MB: nginx in front (X-Accel)" "$dl_front_rps" "$dl_front_mbs"
echo
printf 'catalog,  service / nginx (requests/s): %s   target >= 0.5: %s\n' "$cat_ratio" "$(verdict "$cat_ratio" 0.5)"
printf 'download, service / nginx (MB/s):       %s   target >= 0.9: %s\n' "$dl_ratio" "$(verdict "$dl_ratio" 0.9)"
printf 'download, front / nginx (MB/s):         %s   (nginx sends the file itself: no target of its own)\n' "$front_ratio"
