namespace qv {
int headlessLinked() { return 1; }
}  // namespace qv
