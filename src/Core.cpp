// The game library's anchor: keeps qorvex_core a library even before a subsystem adds files.
namespace qv {
int coreLinked() { return 1; }
}  // namespace qv
