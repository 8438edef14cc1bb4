#!/usr/bin/env bash
# Backups of a fleet of stations, as installed: installs the build into a temporary prefix,
# starts three server stand-ins (each its own loopback address, the call port being fixed),
# checks the systemd unit (systemd-analyze verify, when the machine has it), runs the unit's
# ExecStart command line as systemd would (specifiers filled in, an empty environment) and the
# Ansible playbook (ansible-playbook, connection local), each against the three stations: one
# dated backup each, a change on one station shows in that station's change log only, a run
# without changes adds nothing. Then the failures: station texts that are refused, an export
# that fails half-way or cannot log on leaves the backups as they were. Last, the Debian package
# carries the same files, its unit naming /opt/vqforecourt.
#
#   fleet_test.sh <build folder> <cmake> <cpack>
#
# Exits 77 (skipped) when ansible-playbook is not installed.
set -euo pipefail
build=$1
cmake=$2
cpack=$3

if ! command -v ansible-playbook >/dev/null 2>&1; then
  echo "SKIP: ansible-playbook is not installed (Debian package ansible; scripts/setup.sh installs it)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vqfleet-test-XXXXXX")
server_pids=()
cleanup() {
  local pid
  for pid in "${server_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

echo "== cmake --install"
"$cmake" --install "$build" --prefix "$work/tree" >"$work/install.log" || fail "install: $(cat "$work/install.log")"
tree=$work/tree
units=$tree/lib/systemd/system
for f in bin/vqextract-backup lib/systemd/system/vqextract-backup@.service \
  lib/systemd/system/vqextract-backup@.timer share/vqforecourt/ansible/backup.yml \
  share/vqforecourt/ansible/stations.ini; do
  [ -f "$tree/$f" ] || fail "$f not installed"
done
[ -x "$tree/bin/vqextract-backup" ] || fail "bin/vqextract-backup is not executable"

echo "== the unit"
exec_line=$(sed -n 's/^ExecStart=//p' "$units/vqextract-backup@.service")
[ "$exec_line" = "$tree/bin/vqextract-backup %i %S/vqextract-backup" ] ||
  fail "ExecStart names [$exec_line]"
# Not root, the backup folder from systemd, and the hardening asked of it.
for setting in DynamicUser=yes StateDirectory=vqextract-backup ProtectSystem=strict \
  NoNewPrivileges=yes PrivateTmp=yes UMask=0077 Type=oneshot; do
  grep -qx "$setting" "$units/vqextract-backup@.service" || fail "the unit lacks $setting"
done
grep -qx 'WantedBy=timers.target' "$units/vqextract-backup@.timer" || fail "the timer is not installable"
grep -q '^OnCalendar=' "$units/vqextract-backup@.timer" || fail "the timer has no OnCalendar="

if command -v systemd-analyze >/dev/null 2>&1; then
  # An instance of each, as systemd would load them; any complaint fails.
  mkdir "$work/verify"
  cp "$units/vqextract-backup@.service" "$work/verify/vqextract-backup@192.0.2.10.service"
  cp "$units/vqextract-backup@.timer" "$work/verify/vqextract-backup@192.0.2.10.timer"
  out=$(cd "$work/verify" && systemd-analyze verify "$work/verify/vqextract-backup@192.0.2.10.service" \
    "$work/verify/vqextract-backup@192.0.2.10.timer" 2>&1) || fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify complains: $out"
  # The verification sees the program: a unit naming a missing one fails it.
  mkdir "$work/verify-bad"
  sed "s|^ExecStart=[^ ]*|ExecStart=$work/missing/vqextract-backup|" "$units/vqextract-backup@.service" \
    >"$work/verify-bad/vqextract-backup@192.0.2.10.service"
  if (cd "$work/verify-bad" && systemd-analyze verify \
    "$work/verify-bad/vqextract-backup@192.0.2.10.service" >/dev/null 2>&1); then
    fail "systemd-analyze verify passes a unit whose program is missing"
  fi
  echo "systemd-analyze verify: clean"
else
  echo "NOTE: systemd-analyze is not installed (Debian package systemd): the unit is not verified"
fi

# The stations' network, 127.0.<net>.x, and where their addresses start, chosen at random:
# another run of this test at the same time (another checkout, another build) takes other
# addresses, so that a station this run stops is not answered by that run's server. (The fixed
# addresses of other tests are in 127.0.0.x and 127.0.77.x.)
net=$((RANDOM % 150 + 100))
first_host=$((RANDOM % 200 + 1))

# Starts a server stand-in with the sample station on the first free address of 127.0.<net>.x
# from $2 on (vqserver exits 1 when the address is taken) and sets $station_address.
start_station() {
  local tag=$1 n=$2 address pid rc
  cp "$tree/share/vqforecourt/stations/sample.station" "$work/$tag.station"
  mkdir -p "$work/root-$tag"
  while [ "$n" -le 249 ]; do
    address=127.0.$net.$n
    rm -f "$work/ready-$tag"
    VQ_ROOT="$work/root-$tag" "$tree/bin/vqserver" --listen "$address" --state "$work/$tag.station" \
      --ready-file "$work/ready-$tag" "${@:3}" >"$work/server-$tag.log" 2>&1 &
    pid=$!
    while :; do
      if [ -e "$work/ready-$tag" ]; then
        server_pids+=("$pid")
        station_address=$address
        eval "pid_$tag=$pid"
        return 0
      fi
      if ! kill -0 "$pid" 2>/dev/null; then
        rc=0
        wait "$pid" || rc=$?
        [ "$rc" -eq 1 ] || fail "vqserver on $address ended with $rc: $(cat "$work/server-$tag.log")"
        break
      fi
      sleep 0.05
    done
    n=$((n + 1))
  done
  fail "no free address in 127.0.$net.x for $tag"
}

start_station one "$first_host"
s1=$station_address
start_station two $((${s1##*.} + 1))
s2=$station_address
start_station three $((${s2##*.} + 1))
s3=$station_address
echo "stations: $s1 $s2 $s3"

# Runs the unit's command line for a station as systemd would: %i the instance, %S the state
# root, the words split as written (the line holds no quotes), nothing from the test's
# environment.
state_root=$work/var-lib
mkdir -p "$state_root"
unit_run() {
  local line=${exec_line//%i/$1}
  line=${line//%S/$state_root}
  local -a words
  read -r -a words <<<"$line"
  env -i PATH=/usr/bin:/bin "${words[@]}"
}
unit_backups=$state_root/vqextract-backup

# Everything a backup folder holds: names, link targets and contents.
snapshot() {
  (
    cd "$1" && find . \( -type f -o -type l \) ! -name .lock | LC_ALL=C sort | while read -r f; do
      if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else echo "$f $(sha256sum <"$f")"; fi
    done
  )
}

# Imports a copy of the station's latest backup with one line replaced (sed expression).
change_station() {
  local address=$1 tag=$2 expression=$3 latest=$4/$1/latest.ini
  sed "$expression" "$latest" >"$work/edit-$tag.ini"
  ! cmp -s "$latest" "$work/edit-$tag.ini" || fail "the edit of $tag changed nothing"
  VQ_ROOT="$work/root-$tag" "$tree/bin/VQExtract" IMPORT "$work/edit-$tag.ini" "$address" \
    >"$work/import-$tag.log" 2>&1 || fail "import into $tag: $(cat "$work/import-$tag.log")"
}

# The first backup of a station: one dated file that holds the export, the link to it, the
# log's first line; readable by the owner only.
check_first_backup() {
  local dir=$1/$2 output=$3 name
  [[ $output =~ ^$2:\ first\ backup\ ([0-9]{8}-[0-9]{6}\.ini)$ ]] || fail "$2: said [$output]"
  name=${BASH_REMATCH[1]}
  [ "$(cd "$dir" && ls -- *.ini | grep -v '^latest\.ini$')" = "$name" ] || fail "$2: files $(ls -A "$dir" | tr '\n' ' ')"
  [ "$(readlink "$dir/latest.ini")" = "$name" ] || fail "$2: latest.ini -> $(readlink "$dir/latest.ini")"
  grep -q '^\[Application\]' "$dir/$name" || fail "$2: $name is no export"
  grep -q '^\[Grade02\]' "$dir/$name" || fail "$2: $name lacks the grades"
  [ "$(stat -c %a "$dir/$name")" = 600 ] || fail "$2: $name has mode $(stat -c %a "$dir/$name")"
  [ "$(stat -c %a "$dir")" = 700 ] || fail "$2: its folder has mode $(stat -c %a "$dir")"
  [[ $(cat "$dir/changes.log") =~ ^==\ [0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9:]{8}\ UTC\ $2:\ first\ backup\ $name$ ]] ||
    fail "$2: changes.log: $(cat "$dir/changes.log")"
}

# After a change: a second dated file, the link on it, the log with the change appended.
check_changed() {
  local dir=$1/$2 output=$3 before_log=$4 change=$5 value=$6 name old
  [[ $output =~ ^$2:\ new\ backup\ ([0-9]{8}-[0-9]{6}(-[0-9]+)?\.ini)$ ]] || fail "$2: said [$output]"
  name=${BASH_REMATCH[1]}
  old=$(sed -n 's/.*first backup //p' <<<"$before_log")
  [ "$(cd "$dir" && ls -- *.ini | grep -v '^latest\.ini$' | LC_ALL=C sort | tr '\n' ' ')" = \
    "$(printf '%s\n' "$old" "$name" | LC_ALL=C sort | tr '\n' ' ')" ] || fail "$2: files $(ls -A "$dir" | tr '\n' ' ')"
  [ "$(readlink "$dir/latest.ini")" = "$name" ] || fail "$2: latest.ini -> $(readlink "$dir/latest.ini")"
  grep -q "^$value"$'\r'"\$" "$dir/$name" || fail "$2: $name lacks $value"
  local log
  log=$(cat "$dir/changes.log")
  [ "${log:0:${#before_log}}" = "$before_log" ] || fail "$2: the log's start changed: $log"
  local added=${log:${#before_log}}
  [[ $added =~ ^$'\n'==\ [0-9-]{10}\ [0-9:]{8}\ UTC\ $2:\ $old\ -\>\ $name$'\n' ]] ||
    fail "$2: the log's new entry: [$added]"
  grep -qxF -- "$change" <<<"$added" || fail "$2: the log's new entry lacks [$change]: [$added]"
}

echo "== the unit's command line, three stations"
declare -A out
for s in "$s1" "$s2" "$s3"; do
  out[$s]=$(unit_run "$s") || fail "unit run for $s: ${out[$s]}"
  check_first_backup "$unit_backups" "$s" "${out[$s]}"
done
before=$(snapshot "$unit_backups")
for s in "$s1" "$s2" "$s3"; do
  o=$(unit_run "$s") || fail "second unit run for $s: $o"
  [[ $o =~ ^$s:\ unchanged\ since\ [0-9-]+\.ini$ ]] || fail "second run for $s said [$o]"
done
[ "$(snapshot "$unit_backups")" = "$before" ] || fail "a run without changes changed the backups"

log2=$(cat "$unit_backups/$s2/changes.log")
change_station "$s2" two 's/^Name=Diesel\r$/Name=Diesel Plus\r/' "$unit_backups"
snap1=$(snapshot "$unit_backups/$s1")
snap3=$(snapshot "$unit_backups/$s3")
for s in "$s1" "$s2" "$s3"; do
  out[$s]=$(unit_run "$s") || fail "unit run after the change for $s: ${out[$s]}"
done
check_changed "$unit_backups" "$s2" "${out[$s2]}" "$log2" "~ Name: Diesel -> Diesel Plus" "Name=Diesel Plus"
grep -qF '[Grade02]' "$unit_backups/$s2/changes.log" || fail "the log does not name the section"
[ "$(snapshot "$unit_backups/$s1")" = "$snap1" ] || fail "$s1 changed with $s2"
[ "$(snapshot "$unit_backups/$s3")" = "$snap3" ] || fail "$s3 changed with $s2"
[[ ${out[$s1]} == "$s1: unchanged since "* ]] || fail "$s1 said [${out[$s1]}]"
before=$(snapshot "$unit_backups")
for s in "$s1" "$s2" "$s3"; do unit_run "$s" >/dev/null || fail "unit run for $s"; done
[ "$(snapshot "$unit_backups")" = "$before" ] || fail "a run after the change's backup added something"

# Through a link elsewhere (a PATH entry, say), the script still finds the programs beside it.
mkdir "$work/links"
ln -s "$tree/bin/vqextract-backup" "$work/links/vqextract-backup"
o=$(env -i PATH=/usr/bin:/bin "$work/links/vqextract-backup" "$s2" "$unit_backups") || fail "run through a link: $o"
[[ $o == "$s2: unchanged since "* ]] || fail "run through a link said [$o]"
[ "$(snapshot "$unit_backups")" = "$before" ] || fail "a run through a link changed the backups"

echo "== the playbook, three stations"
export ANSIBLE_HOME=$work/ansible-home ANSIBLE_LOCAL_TEMP=$work/ansible-home/tmp \
  ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_CONFIG=$work/ansible.cfg
# An empty configuration: nothing from the machine's or the current folder's ansible.cfg.
: >"$work/ansible.cfg"
printf '[stations]\n%s\n%s\n%s\n\n[stations:vars]\nansible_connection=local\n' "$s1" "$s2" "$s3" \
  >"$work/inventory.ini"
play_backups=$work/play-backups
play() {
  ansible-playbook -i "$work/inventory.ini" "$tree/share/vqforecourt/ansible/backup.yml" \
    -e "vqforecourt_bin=$tree/bin" -e "vqextract_backup_dir=$play_backups" >"$work/play.log" 2>&1
}
# The recap's counters of one station.
recap() {
  sed -n "s/^$1[[:space:]]*: //p" "$work/play.log" | tr -s ' '
}
expect_recap() {
  local s=$1 changed=$2 failed=$3 r
  r=$(recap "$s")
  [[ $r == "ok=1 changed=$changed "*"failed=$failed "* ]] || fail "playbook recap of $s: [$r]: $(cat "$work/play.log")"
}
play || fail "playbook: $(cat "$work/play.log")"
for s in "$s1" "$s2" "$s3"; do
  expect_recap "$s" 1 0
  check_first_backup "$play_backups" "$s" "$s: first backup $(readlink "$play_backups/$s/latest.ini")"
done
before=$(snapshot "$play_backups")
play || fail "second playbook run: $(cat "$work/play.log")"
for s in "$s1" "$s2" "$s3"; do expect_recap "$s" 0 0; done
[ "$(snapshot "$play_backups")" = "$before" ] || fail "a playbook run without changes changed the backups"

log3=$(cat "$play_backups/$s3/changes.log")
change_station "$s3" three 's/^ShortName=U95\r$/ShortName=E10\r/' "$play_backups"
snap1=$(snapshot "$play_backups/$s1")
snap2=$(snapshot "$play_backups/$s2")
play || fail "playbook run after the change: $(cat "$work/play.log")"
expect_recap "$s1" 0 0
expect_recap "$s2" 0 0
expect_recap "$s3" 1 0
new3=$(cd "$play_backups/$s3" && readlink latest.ini)
check_changed "$play_backups" "$s3" "$s3: new backup $new3" "$log3" "~ ShortName: U95 -> E10" "ShortName=E10"
[ "$(snapshot "$play_backups/$s1")" = "$snap1" ] || fail "$s1 changed with $s3 (playbook)"
[ "$(snapshot "$play_backups/$s2")" = "$snap2" ] || fail "$s2 changed with $s3 (playbook)"

echo "== refused station texts"
before=$(snapshot "$unit_backups")
bad_stations=('' '-x' 'a b' '1.2.3.256' '1.2.3' '01.2.3.4' '1.2.3.4.5' 'host_name' '../etc' 'a/b'
  'export' 'Version' '/PAM' 'a..b' '.a' 'a.' '-a.b' 'a-.b' "$(printf 'a%.0s' {1..64}).b"
  "$(printf 'ab.%.0s' {1..85})c" 'a;b' '$(id)' '*' $'a\nb' '10.1.2' 'x\y')
for s in "${bad_stations[@]}"; do
  rc=0
  err=$(env -i PATH=/usr/bin:/bin "$tree/bin/vqextract-backup" "$s" "$unit_backups" 2>&1 >/dev/null) || rc=$?
  [ "$rc" -eq 2 ] || fail "station [$s]: exit code $rc: $err"
  [[ $err == *"must be an IPv4 address or a host name"* ]] || fail "station [$s]: said [$err]"
done
[ "$(snapshot "$unit_backups")" = "$before" ] || fail "a refused station text changed the backups"
[ "$(ls -A "$unit_backups" | LC_ALL=C sort | tr '\n' ' ')" = "$(printf '%s\n' "$s1" "$s2" "$s3" | LC_ALL=C sort | tr '\n' ' ')" ] ||
  fail "a refused station text left a folder: $(ls -A "$unit_backups")"
rc=0
err=$(env -i PATH=/usr/bin:/bin "$tree/bin/vqextract-backup" "$s1" 2>&1 >/dev/null) || rc=$?
[ "$rc" -eq 2 ] && [[ $err == *"no backup folder given"* ]] || fail "no backup folder: $rc [$err]"

echo "== failed exports leave the backups as they were"
# Half-way: the server fails the tank count after the header, ports and grades went out.
start_station four $((${s3##*.} + 1)) --fail GetTanksCount=1
s4=$station_address
rc=0
err=$(unit_run "$s4" 2>&1 >/dev/null) || rc=$?
[ "$rc" -eq 1 ] || fail "the half-way export of $s4 gave $rc: $err"
[[ $err == *"the export of $s4 failed (VQExtract exit code 255)"* ]] || fail "half-way export said [$err]"
[[ $err == *"GetTanksCount"* || $err == *"Tank"* ]] || fail "VQExtract's message not passed on: [$err]"
[ "$(ls -A "$unit_backups/$s4")" = .lock ] || fail "a failed export left $(ls -A "$unit_backups/$s4")"
# No logon: the station's server is gone; its backups, link and log stay.
before=$(snapshot "$unit_backups/$s1")
# shellcheck disable=SC2154 # set by start_station through eval
kill -TERM "$pid_one"
wait "$pid_one" 2>/dev/null || true
rc=0
err=$(unit_run "$s1" 2>&1 >/dev/null) || rc=$?
[ "$rc" -eq 1 ] || fail "the export of the stopped $s1 gave $rc: $err"
[[ $err == *"Logon failed"* ]] || fail "the failed logon said [$err]"
[ "$(snapshot "$unit_backups/$s1")" = "$before" ] || fail "a failed export changed the backups of $s1"
if ls -A "$unit_backups/$s1" | grep -q '^\.\(export\|console\|diff\|latest\)'; then
  fail "temporary files left: $(ls -A "$unit_backups/$s1")"
fi
# The playbook reports the failed station and backs up the others.
play_rc=0
play || play_rc=$?
[ "$play_rc" -ne 0 ] || fail "the playbook succeeded with $s1 down"
[[ $(recap "$s1") == *"failed=1 "* ]] || fail "playbook recap of the stopped $s1: [$(recap "$s1")]"
expect_recap "$s2" 0 0
expect_recap "$s3" 0 0

echo "== the Debian package"
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/package/vqforecourt_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package made: $(cat "$work/cpack.log")"
dpkg-deb -x "$deb" "$work/deb"
opt=$work/deb/opt/vqforecourt
[ -x "$opt/bin/vqextract-backup" ] || fail "the package lacks bin/vqextract-backup"
cmp -s "$opt/bin/vqextract-backup" "$tree/bin/vqextract-backup" || fail "the package's script differs"
cmp -s "$opt/lib/systemd/system/vqextract-backup@.timer" "$units/vqextract-backup@.timer" ||
  fail "the package's timer differs"
[ "$(sed -n 's/^ExecStart=//p' "$opt/lib/systemd/system/vqextract-backup@.service")" = \
  "/opt/vqforecourt/bin/vqextract-backup %i %S/vqextract-backup" ] ||
  fail "the package's unit: $(grep ExecStart "$opt/lib/systemd/system/vqextract-backup@.service")"
[ -f "$opt/share/vqforecourt/ansible/backup.yml" ] || fail "the package lacks the playbook"
echo "fleet backups: unit, playbook and package work"
