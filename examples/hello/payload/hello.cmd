@echo Hello from the installed example.
