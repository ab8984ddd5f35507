say hi
exit 2
