/* The started program of the start-up timing: it does nothing, so what is timed is the start alone. */
int main(void) { return 0; }
