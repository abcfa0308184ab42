// A C++ program that does nothing: what starting any process costs on this machine, for status.sh.
int main() { return 0; }
