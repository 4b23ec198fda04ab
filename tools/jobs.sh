# Sourced by the tools' scripts: sets `jobs`, the number of build, fuzzing and test jobs at once, from JOBS
# (default: the number of processors). A JOBS that is not a whole number of at least 1 ends the script with
# exit code 2, naming the value, before anything is built.
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[0-9]+$ ]] || [ "$((10#$jobs))" -lt 1 ]; then
  echo "$(basename "$0"): JOBS must be a whole number of at least 1, not \"$jobs\"" >&2
  exit 2
fi
jobs=$((10#$jobs))
