/* A command processor: records taken apart with PARSE, dispatched with
   SELECT, accounts kept in stems, work done by internal routines */
cmds = 'OPEN alice 100|OPEN bob 250|DEPOSIT alice 40|WITHDRAW bob 75|' ||,
       'TRANSFER alice bob 30|QUERY bob|RENAME bob robert|DEPOSIT robert 5|' ||,
       'WITHDRAW alice 500|CLOSE robert|OPEN carol 10|QUERY carol|NOOP|' ||,
       'TRANSFER carol alice 10|CLOSE alice|CLOSE carol'
n = 0
do while cmds \= ''
  parse var cmds rec '|' cmds
  n = n + 1; rec.n = rec
end
rec.0 = n
acct. = ''; log. = 0; errors = 0; applied = 0; checksum = 0
do round = 1 to 10000
  do r = 1 to rec.0
    parse var rec.r verb who rest
    select
      when verb == 'OPEN' then call open who, rest
      when verb == 'DEPOSIT' then call move who, rest
      when verb == 'WITHDRAW' then call move who, -rest
      when verb == 'TRANSFER' then do
        parse var rest to amount .
        if move(who, -amount) then call move to, amount
      end
      when verb == 'QUERY' then checksum = checksum + balance(who)
      when verb == 'RENAME' then do
        acct.rest = acct.who; acct.who = ''
      end
      when verb == 'CLOSE' then do
        checksum = checksum + balance(who); acct.who = ''
      end
      when verb == 'NOOP' then nop
      otherwise errors = errors + 1
    end
    log.verb = log.verb + 1
  end
end
say 'applied' applied 'errors' errors 'checksum' checksum
do v = 1 to 8
  verb = word('OPEN DEPOSIT WITHDRAW TRANSFER QUERY RENAME CLOSE NOOP', v)
  say left(verb, 10) right(log.verb, 8)
end
exit

open: procedure expose acct. applied errors
  parse arg name, amount
  if acct.name \== '' then do; errors = errors + 1; return; end
  acct.name = amount; applied = applied + 1
  return

move: procedure expose acct. applied errors
  parse arg name, amount
  if acct.name == '' then do; errors = errors + 1; return 0; end
  if acct.name + amount < 0 then do; errors = errors + 1; return 0; end
  acct.name = acct.name + amount; applied = applied + 1
  return 1

balance: procedure expose acct.
  parse arg name
  if acct.name == '' then return 0
  return acct.name
