say "outside"
