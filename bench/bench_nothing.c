/* bench_nothing: a C program that does nothing, the floor of any process's start-up. */
int main(void) { return 0; }
