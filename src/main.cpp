// Program entry: flags, the start line, the App record, then the window.
int main() { return 0; }
