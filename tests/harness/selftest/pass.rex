say hello
args
pull
exit 3
