% Reads a MAT v5 experiment export with GNU Octave.
% usage: octave-cli --no-gui --quiet read_mat.m FILE
% Prints "variables" and the names in file order (the order load keeps), "general.<field> <text>" for every field of
% "general", "streams <rows>x<cols>", "data <i> <class> <rows>x<cols> <sum of values>" for every
% element of "Streams", and "fields <structure> <names>" for "DeviceSettings", each device in
% it, and "sample_info".
args = argv();
file = args{1};
m = load(file);
printf('variables');
printf(' %s', fieldnames(m){:});
printf('\n');
g = m.general;
f = fieldnames(g);
for i = 1:numel(f)
  printf('general.%s %s\n', f{i}, strtrim(g.(f{i})));
end
s = m.Streams;
printf('streams %dx%d\n', rows(s), columns(s));
for i = 1:numel(s)
  d = s(i).data;
  printf('data %d %s %dx%d %.9g\n', i - 1, class(d), rows(d), columns(d), sum(double(d(:))));
end
d = m.DeviceSettings;
printf('fields DeviceSettings'); printf(' [%s]', fieldnames(d){:}); printf('\n');
f = fieldnames(d);
for i = 1:numel(f)
  printf('fields %s', f{i}); printf(' [%s]', fieldnames(d.(f{i})){:}); printf('\n');
end
printf('fields sample_info'); printf(' [%s]', fieldnames(m.sample_info){:}); printf('\n');
