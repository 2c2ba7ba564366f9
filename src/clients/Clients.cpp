// Anchor of the client implementations library.
namespace qv {
int clientsLinked() { return 1; }
}  // namespace qv
