say 'the program ran'
