/* SELECT dispatch over commands, a small virtual machine */
prog = 'push 3;push 4;add;dup;mul;push 2;sub;neg;abs;push 5;mod;pop'
ops = 0; acc = 0
do round = 1 to 50000
  sp = 0
  do i = 1 to 12
    parse var prog instr ';' prog
    prog = prog';'instr
    parse var instr op arg
    ops = ops + 1
    select
      when op = 'push' then do; sp = sp + 1; st.sp = arg; end
      when op = 'add' then do; t = sp - 1; st.t = st.t + st.sp; sp = t; end
      when op = 'sub' then do; t = sp - 1; st.t = st.t - st.sp; sp = t; end
      when op = 'mul' then do; t = sp - 1; st.t = st.t * st.sp; sp = t; end
      when op = 'mod' then do; t = sp - 1; st.t = st.t // st.sp; sp = t; end
      when op = 'dup' then do; t = sp + 1; st.t = st.sp; sp = t; end
      when op = 'neg' then st.sp = -st.sp
      when op = 'abs' then st.sp = abs(st.sp)
      when op = 'pop' then do; acc = acc + st.sp; sp = sp - 1; end
      otherwise say 'bad op' op
    end
  end
end
say ops acc
