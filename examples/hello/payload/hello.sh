#!/bin/sh
echo "Hello from the installed example."
