/* Lists the messages of a mailbox, and first sends one when asked.
   Usage: tamrin mail.rex [profile [recipient [subject]]]
   The profile is a section of ~/.config/zendrik/mapi.ini (see the README,
   "The mail package"); without one the file's default profile is used. The
   password comes from the profile's password file. */
parse arg profile recipient subject
names = 'MailLogon MailLogoff MailSend MailFindFirst MailFindNext MailRead'
do i = 1 to words(names)
  call RxFuncAdd word(names, i), 'Postra', 'RxToMapi'
end

r = MailLogon(profile)
if r <> 0 then do
  say 'Logon failed:' r
  exit 1
end

if recipient <> '' then do
  if subject = '' then subject = 'Greetings from Tamrin'
  text = 'This message was sent by' filespec('name', sourcefile()) || '.' || '0a'x ||,
         'It was written on' date() 'at' time() || '.'
  r = MailSend(recipient, subject, text)
  if r = 0 then say 'Sent "'subject'" to' recipient
  else say 'Sending failed:' r
end

count = 0
r = MailFindFirst()
do while r = 0
  call MailRead 'Msg.'
  count = count + 1
  say right(count, 4) msg.date left(msg.from, 24) msg.subject '('msg.text.0 'lines)'
  r = MailFindNext()
end
if r <> 'No More Messages' then say 'Reading stopped:' r
say count 'message(s).'
call MailLogoff
exit 0

sourcefile: parse source . . file; return file
