// A program that does nothing; built with and without a version resource.
int wmain() { return 0; }
