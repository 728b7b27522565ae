#!/usr/bin/env bash
# The README's recipes for running beyond one machine, run for real on this machine and checked
# byte for byte against the same files treated by vesk-batch alone:
#   - a one-node Slurm cluster (munge, slurmctld and slurmd on localhost, configured in a
#     temporary folder) runs the job-array recipe over a list of files of every format; then a
#     longer array is cancelled while it runs, and resubmitted with --skip-existing;
#   - an ssh server on a free loopback port, with a host key and a user key made here, takes the
#     two GNU Parallel recipes (the shared folder, and the files sent and brought back).
# The recipes are read out of README.md, so that what the README says is what runs here.
# Needs root (it starts the daemons) and the Debian packages slurm-wlm, munge, openssh-server,
# parallel and rsync (./build.sh cluster-test installs them). A daemon that cannot start fails
# the test with its log; nothing is skipped. Every daemon started is stopped, and every folder
# made is removed, however the test ends.
#   tests/cluster/run-cluster-test.sh [BUILD_DIR]     (default: build/release)
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(cd "${1:-$source_dir/build/release}" && pwd)
readme=$source_dir/README.md
begun=$SECONDS

say() { printf '[cluster-test] %s\n' "$*"; }
fail() {
  printf '[cluster-test] FAILED: %s\n' "$*" >&2
  exit 1
}
# A check that fails is told and counted, and the test goes on, so that one run shows every
# check that does not hold; the test fails at the end.
failures=0
check_failed() {
  printf '[cluster-test] CHECK FAILED: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# The daemons live in /usr/sbin, which a root shell may not have on its PATH.
export PATH=/usr/sbin:/sbin:$PATH
[ "$(id -u)" -eq 0 ] || fail "must run as root: it starts munge, the Slurm daemons and an ssh server"
[ -x "$build_dir/src/batch/vesk-batch" ] || fail "no vesk-batch in $build_dir/src/batch; build first"
for tool in munged munge unmunge slurmctld slurmd sbatch squeue scancel scontrol sinfo sshd \
  ssh ssh-keygen parallel rsync; do
  command -v "$tool" >/dev/null ||
    fail "$tool is not installed (Debian: slurm-wlm, munge, openssh-server, parallel, rsync)"
done

# Daemons: name and process id, in the order started; stopped in the reverse order.
daemon_names=()
daemon_pids=()
made_privsep=0
slurm_up=0

stop_daemons() {
  if [ "$slurm_up" = 1 ]; then
    scancel --quiet --full --user=root 2>/dev/null || true
  fi
  local i pid waited
  for ((i = ${#daemon_pids[@]} - 1; i >= 0; i--)); do
    pid=${daemon_pids[$i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for ((waited = 0; waited < 100; waited++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      say "${daemon_names[$i]} did not stop within 10 s; killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  # The steps of jobs that a killed slurmd left behind, and the script helper of slurmctld.
  kill_helpers
}

# The Slurm helper processes of this test's cluster only: those whose configuration is ours.
kill_helpers() {
  local pid
  for pid in $(pgrep -x 'slurmstepd|slurmscriptd' 2>/dev/null || true); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "SLURM_CONF=$work/slurm/slurm.conf"; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
}

finish() {
  local status=$?
  trap - EXIT INT TERM
  if [ "$status" -ne 0 ]; then
    for log in "$work"/munge/munged.log "$work"/slurm/slurmctld.log "$work"/slurm/slurmd.log \
      "$work"/ssh/sshd.log "$work"/*.out; do
      [ -s "$log" ] || continue
      say "last lines of $(basename "$log"):"
      tail -n 15 "$log" | sed 's/^/    /' >&2
    done
  fi
  stop_daemons
  [ "$made_privsep" = 1 ] && rmdir /run/sshd 2>/dev/null
  rm -rf "$work"
  if [ "$status" -eq 0 ]; then
    say "passed in $((SECONDS - begun)) s"
  else
    say "failed after $((SECONDS - begun)) s"
  fi
  exit "$status"
}
work=$(mktemp -d /tmp/vesk-cluster-test.XXXXXX)
trap finish EXIT
# A command that fails where no check expected it says which one.
trap 'printf "[cluster-test] FAILED: line %s: %s\n" "$LINENO" "$BASH_COMMAND" >&2' ERR
trap 'exit 130' INT
trap 'exit 143' TERM
chmod 755 "$work"
# The jobs, the ssh logins and the reference all run this vesk-batch.
bin=$work/bin
mkdir "$bin"
cp "$build_dir/src/batch/vesk-batch" "$bin/"
export PATH=$bin:$PATH

# Starts a daemon in the foreground of a background job, so that its process id is known.
start_daemon() {
  local name=$1
  shift
  "$@" >>"$work/$name.out" 2>&1 &
  daemon_names+=("$name")
  daemon_pids+=("$!")
}

# Waits up to SECONDS for COMMAND to succeed; fails with WHAT and the daemon's log otherwise.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  local i
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$what did not happen within $seconds s"
    for i in "${!daemon_pids[@]}"; do
      kill -0 "${daemon_pids[$i]}" 2>/dev/null ||
        fail "${daemon_names[$i]} has stopped, so $what cannot happen (its log follows)"
    done
    sleep 0.2
  done
}

# A loopback port that nothing listens on.
free_port() {
  local port tries
  for ((tries = 0; tries < 200; tries++)); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  fail "no free loopback port found"
}

# The fenced block of the README that follows the marker "<!-- recipe: NAME -->".
recipe() {
  local text
  text=$(awk -v marker="<!-- recipe: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$readme")
  [ -n "$text" ] || fail "README.md has no recipe marked \"<!-- recipe: $1 -->\""
  printf '%s\n' "$text"
}

# An image of LINESxCOLUMNS pixels taken from the pool of bytes at OFFSET, written by vesk-batch
# in the format NAME says (a raw one with its descriptor).
make_image() {
  local name=$1 size=$2 offset=$3
  local lines=${size%x*} columns=${size#*x}
  dd if="$work/pool.bin" of="$work/pixels.bin" iflag=skip_bytes,count_bytes skip="$offset" \
    count=$((lines * columns)) status=none
  vesk-batch convert --quiet --size "$size" "$work/pixels.bin" "$name" ||
    fail "vesk-batch could not make $name"
}

# Outputs in FOLDER compared with those of REFERENCE: the same names (hidden ones included, so
# that a temporary left behind shows) and the same bytes.
same_outputs() {
  local reference=$1 folder=$2 what=$3 name
  if ! diff <(cd "$reference" && ls -A | LC_ALL=C sort) <(cd "$folder" && ls -A | LC_ALL=C sort) >"$work/names.diff"; then
    check_failed "$what: not the files of the run on one machine:"
    sed 's/^/    /' "$work/names.diff" >&2
    return
  fi
  while IFS= read -r name; do
    cmp -s "$reference/$name" "$folder/$name" || check_failed "$what: $name differs from the run on one machine"
  done < <(cd "$reference" && ls -A)
}

# ---- munge: the key, the daemon, and a credential made and read back ----------------------
start_munge() {
  mkdir -m 700 "$work/munge"
  head -c 1024 /dev/urandom >"$work/munge/munge.key"
  chmod 400 "$work/munge/munge.key"
  munge_socket=$work/munge/munge.socket
  start_daemon munged munged --foreground --force --key-file="$work/munge/munge.key" \
    --socket="$munge_socket" --pid-file="$work/munge/munged.pid" \
    --log-file="$work/munge/munged.log" --seed-file="$work/munge/munged.seed"
  wait_for 15 "munged answering on $munge_socket" \
    sh -c "munge --socket='$munge_socket' --no-input | unmunge --socket='$munge_socket'"
  say "munged is running"
}

# ---- Slurm: one node on localhost, its configuration in the test's folder -------------------
start_slurm() {
  local slurm=$work/slurm host
  mkdir -p "$slurm/state" "$slurm/spool"
  host=$(hostname -s)
  export SLURM_CONF=$slurm/slurm.conf
  # config_overrides: the node is what this file says, whatever the machine has, so that the
  # same test runs on a machine of 2 processors or of 64.
  cat >"$SLURM_CONF" <<CONF
ClusterName=vesktest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$munge_socket
StateSaveLocation=$slurm/state
SlurmdSpoolDir=$slurm/spool
SlurmctldPidFile=$slurm/slurmctld.pid
SlurmdPidFile=$slurm/slurmd.pid
SlurmctldLogFile=$slurm/slurmctld.log
SlurmdLogFile=$slurm/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SlurmdParameters=config_overrides
ReturnToService=2
KillWait=10
MinJobAge=600
MaxArraySize=1001
NodeName=vesk-node NodeHostname=$host NodeAddr=127.0.0.1 CPUs=4 RealMemory=4000 State=UNKNOWN
PartitionName=vesk Nodes=vesk-node Default=YES MaxTime=10 State=UP
CONF
  start_daemon slurmctld slurmctld -D -i
  wait_for 30 "slurmctld answering (scontrol ping)" sh -c 'scontrol ping | grep -q UP'
  slurm_up=1
  start_daemon slurmd slurmd -D -N vesk-node
  wait_for 30 "the node vesk-node idle in sinfo" \
    sh -c '[ "$(sinfo -h -n vesk-node -o %T)" = idle ]'
  say "slurmctld and slurmd are running; the node is idle"
}

# ---- ssh: a server on a free loopback port, its keys made here ------------------------------
start_sshd() {
  local ssh=$work/ssh port
  mkdir -m 700 "$ssh"
  port=$(free_port)
  ssh-keygen -q -t ed25519 -N '' -C vesk-cluster-test-host -f "$ssh/host_key"
  ssh-keygen -q -t ed25519 -N '' -C vesk-cluster-test-user -f "$ssh/user_key"
  cp "$ssh/user_key.pub" "$ssh/authorized_keys"
  echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$ssh/host_key.pub")" >"$ssh/known_hosts"
  # The jobs find the vesk-batch under test first, as they would find the installed one.
  cat >"$ssh/sshd_config" <<CONF
ListenAddress 127.0.0.1:$port
HostKey $ssh/host_key
PidFile $ssh/sshd.pid
AuthorizedKeysFile $ssh/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
MaxStartups 64
MaxSessions 64
SetEnv PATH=$bin:/usr/local/bin:/usr/bin:/bin
LogLevel INFO
CONF
  # The two machines of the recipes are two names of this one.
  cat >"$ssh/config" <<CONF
Host node1 node2
  HostName 127.0.0.1
  Port $port
  User root
  IdentityFile $ssh/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $ssh/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  LogLevel ERROR
CONF
  if [ ! -d /run/sshd ]; then
    mkdir -m 755 /run/sshd
    made_privsep=1
  fi
  /usr/sbin/sshd -t -f "$ssh/sshd_config" || fail "sshd refuses its configuration"
  start_daemon sshd /usr/sbin/sshd -D -f "$ssh/sshd_config" -E "$ssh/sshd.log"
  export PARALLEL_SSH="ssh -F $ssh/config"
  wait_for 15 "an ssh login to node1 (127.0.0.1:$port)" ssh -F "$ssh/config" node1 true
  [ "$(ssh -F "$ssh/config" node2 'command -v vesk-batch')" = "$bin/vesk-batch" ] ||
    fail "over ssh, vesk-batch is not the one under test"
  say "sshd is listening on 127.0.0.1:$port"
}

# ---- the recipes --------------------------------------------------------------------------

# The treatment every recipe runs; the reference runs it too.
treatment=(--vicinity 8 --saturation symmetric --percent 2)
formats=(raw bmp pgm png tif)

# COUNT images of every format in FOLDER/scans, of sizes about LINESxCOLUMNS; one name holds a
# blank, as names from scanners and people do.
make_scans() {
  local folder=$1 count=$2 lines=$3 columns=$4 i name size
  mkdir -p "$folder/scans"
  for ((i = 1; i <= count; i++)); do
    name=$(printf 'scan-%02d' "$i")
    [ "$i" -eq 2 ] && name="scan 02"
    size="$((lines + i % 7))x$((columns + (i * 3) % 11))"
    make_image "$folder/scans/$name.${formats[$((i % ${#formats[@]}))]}" "$size" $((i * 4099))
  done
}

# The same files treated by one vesk-batch on this machine, into FOLDER/reference.
treat_on_one_machine() {
  local folder=$1
  shift
  mkdir "$folder/reference"
  vesk-batch treat --quiet "${treatment[@]}" --output-dir "$folder/reference" "$@" ||
    fail "vesk-batch alone did not treat the files of $folder"
}

# Waits up to SECONDS for every task of the array JOB to leave the queue.
wait_for_job() {
  local job=$1 seconds=$2
  local deadline=$((SECONDS + seconds))
  while [ -n "$(squeue -h -j "$job" 2>/dev/null)" ]; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      squeue -j "$job" >&2 || true
      fail "the job array $job did not end within $seconds s"
    fi
    sleep 0.5
  done
}

# The states of the tasks of JOB, one a line ("COMPLETED 0:0").
task_states() {
  scontrol -o show job "$1" | sed -E 's/.*JobState=([A-Z_]+).*ExitCode=([0-9:]+).*/\1 \2/'
}

# Every recipe runs the treatment of the reference.
check_recipe_treatment() {
  local name=$1
  if ! grep -qF -- "vesk-batch treat --quiet" <(recipe "$name") ||
    ! grep -qF -- "${treatment[*]}" <(recipe "$name" | tr -s ' \\\n' ' '); then
    fail "the README's recipe $name no longer runs vesk-batch treat --quiet ${treatment[*]}"
  fi
}

# The README's job array over 24 files of every format, each output compared with the reference.
test_job_array() {
  local folder=$work/array job states
  say "Slurm: the job array over 24 files"
  make_scans "$folder" 24 61 83
  cd "$folder"
  recipe file-list >make-list.sh
  bash -euo pipefail make-list.sh
  [ "$(wc -l <files.txt)" -eq 24 ] || fail "the list of the README's recipe does not hold the 24 images"
  recipe slurm-array >vesk-treat.sh
  treat_on_one_machine "$folder" --files-from files.txt
  # The options on sbatch's command line take the place of those in the script: a node of this
  # test has 4 processors and 4000 MB. 7 tasks share the 24 files unevenly (4, 4, 4, 3, 3, 3, 3).
  job=$(sbatch --parsable --array=1-7 --cpus-per-task=2 --mem=500M vesk-treat.sh) ||
    fail "sbatch refused the README's job array"
  wait_for_job "$job" 120
  states=$(task_states "$job")
  [ "$(grep -c '^COMPLETED 0:0$' <<<"$states")" -eq 7 ] ||
    check_failed "not every task of the array completed with status 0:"$'\n'"$states"
  same_outputs reference treated "the job array"
  if grep -l . vesk-treat-"${job}"_*.log >/dev/null 2>&1; then
    check_failed "the logs of the array tell of problems: $(cat vesk-treat-"${job}"_*.log)"
  fi
  cd "$work"
}

# A longer array stopped with scancel while it runs, then resubmitted with --skip-existing.
test_cancel_and_resume() {
  local folder=$work/resume job done_before total name states
  say "Slurm: a longer array cancelled while it runs, then resumed"
  # Large enough that a task spends most of its time writing, so that scancel stops some
  # outputs half-written.
  make_scans "$folder" 40 1500 2000
  cd "$folder"
  bash -euo pipefail <(recipe file-list)
  recipe slurm-array >vesk-treat.sh
  treat_on_one_machine "$folder" --files-from files.txt
  total=$(ls -A reference | wc -l)
  job=$(sbatch --parsable --array=1-20 --cpus-per-task=2 --mem=500M vesk-treat.sh) ||
    fail "sbatch refused the longer array"
  # Cancelled once a few outputs are there, well before the end.
  local deadline=$((SECONDS + 60))
  until [ "$(ls treated 2>/dev/null | wc -l)" -ge 8 ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the longer array made too few outputs within 60 s"
    sleep 0.05
  done
  scancel "$job"
  wait_for_job "$job" 60
  states=$(task_states "$job")
  grep -q '^CANCELLED' <<<"$states" ||
    check_failed "scancel came too late: no task of the array was cancelled"$'\n'"$states"

  # What a stopped run leaves: whole outputs, each the reference's, and no temporary file.
  local left
  left=$(find treated -maxdepth 1 -name '.*.tmp' -printf '%f ')
  [ -z "$left" ] || check_failed "the cancelled array left temporary files: $left"
  while IFS= read -r name; do
    cmp -s "reference/$name" "treated/$name" || check_failed "the cancelled array left $name partial or wrong"
    case $name in
    *.raw) [ -e "treated/${name%.raw}.txt" ] || check_failed "the cancelled array left $name without its descriptor" ;;
    esac
  done < <(find treated -maxdepth 1 -type f ! -name '.*' -printf '%f\n')
  done_before=$(ls treated | wc -l)
  [ "$done_before" -lt "$total" ] ||
    check_failed "the array had made every output before scancel; nothing is left to resume"
  say "cancelled with $done_before of $total output files there"
  (cd treated && stat -c '%i %Y %n' -- * | LC_ALL=C sort) >made-before.txt

  job=$(sbatch --parsable --array=1-20 --cpus-per-task=2 --mem=500M vesk-treat.sh --skip-existing) ||
    fail "sbatch refused the array resubmitted with --skip-existing"
  wait_for_job "$job" 120
  states=$(task_states "$job")
  [ "$(grep -c '^COMPLETED 0:0$' <<<"$states")" -eq 20 ] ||
    check_failed "not every task of the resumed array completed with status 0:"$'\n'"$states"
  same_outputs reference treated "the resumed array"
  # The outputs there before were not made again: the same file, unchanged since.
  (cd treated && stat -c '%i %Y %n' -- * | LC_ALL=C sort) >made-after.txt
  local remade
  remade=$(LC_ALL=C comm -23 made-before.txt made-after.txt)
  [ -z "$remade" ] || check_failed "the resumed array made again outputs that were there: $remade"
  cd "$work"
}

# The README's two GNU Parallel recipes, through the ssh server, over 12 bitmaps.
test_parallel() {
  local name=$1 folder=$work/$1 before after logins
  say "GNU Parallel over ssh: $name"
  mkdir -p "$folder/scans"
  local i
  for ((i = 1; i <= 12; i++)); do
    make_image "$folder/scans/$(printf 'slide-%02d' "$i").bmp" "$((40 + i))x$((50 + 2 * i))" $((i * 7001))
  done
  cd "$folder"
  treat_on_one_machine "$folder" scans/*.bmp
  before=$(ls -A ~/.parallel/tmp 2>/dev/null || true)
  logins=$(grep -c 'Accepted publickey' "$work/ssh/sshd.log" || true)
  bash -euo pipefail <(recipe "$name") || check_failed "the recipe $name failed"
  same_outputs reference treated "GNU Parallel, $name"
  [ "$(ls scans | wc -l)" -eq 12 ] || check_failed "$name: the inputs are no longer all there"
  [ "$(grep -c 'Accepted publickey' "$work/ssh/sshd.log")" -gt "$logins" ] ||
    check_failed "$name: no job went through the ssh server"
  after=$(ls -A ~/.parallel/tmp 2>/dev/null || true)
  [ "$before" = "$after" ] || check_failed "$name: the remote working folders were not cleaned up"
  cd "$work"
}

for name in slurm-array parallel-shared parallel-sent; do check_recipe_treatment "$name"; done
head -c $((16 << 20)) /dev/urandom >"$work/pool.bin"
start_munge
start_slurm
start_sshd
test_job_array
test_cancel_and_resume
test_parallel parallel-shared
test_parallel parallel-sent
[ "$failures" -eq 0 ] || fail "$failures check(s) did not hold"
