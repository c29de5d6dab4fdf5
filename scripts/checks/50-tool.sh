# The README's demo command, as a user runs it: a fresh Release build of the
# tool that writes the four demo files. (The tool's own tests run with the
# rest of the suite in 10-native.)
corvel_demo_output="$corvel_build_root/demo-output"
rm -rf "$corvel_demo_output"
CORVEL_DEMO_BUILD_DIR="$corvel_build_root/demo" "$corvel_root/scripts/demo.sh" "$corvel_demo_output"
for corvel_file in sample.png tone.png hue.png curve.svg; do
  [ -s "$corvel_demo_output/$corvel_file" ] \
    || { echo "demo: $corvel_file was not written" >&2; return 1; }
done
