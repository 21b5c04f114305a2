// The program the signature tests sign: a small PE image and nothing more.
int main() { return 7; }
