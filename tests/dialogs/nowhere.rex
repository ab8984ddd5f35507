/* With neither a display nor a terminal no box can be shown: every box
   function raises error 40, and the argument prompt leaves the program
   without arguments rather than handing it a failure text. */
parse arg a
say 'arguments ['a']'
colors.1 = 'red'
signal on syntax name message
call MessageBox 'Hi'
message: say 'MessageBox' rc
signal on syntax name question
call QuestionBox 'Go on?'
question: say 'QuestionBox' rc
signal on syntax name prompt
call PromptBox 'Name:', , 'Smith'
prompt: say 'PromptBox' rc
signal on syntax name choice
call ChoiceBox 'Pick', 'Colors', 'colors'
choice: say 'ChoiceBox' rc
