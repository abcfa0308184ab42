//go:build ignore

// Writes testdata/template_cases.json: each watch -format case with what Go's text/template makes
// of it, so the C++ template engine is tested against the real thing without Go in CI.
// Run from this folder: go run template_fixtures.go
package main

import (
	"encoding/json"
	"fmt"
	"os"
	"strings"
	"text/template"
)

type tc struct {
	Name     string `json:"name"`
	Template string `json:"template"`
	Data     string `json:"data"`
	Out      string `json:"out"`
	ParseErr string `json:"parseErr,omitempty"`
	ExecErr  string `json:"execErr,omitempty"`
}

const focus = `{"phase":"work","remaining":1500,"length":1500}`
const mixed = `{"n":1000000,"f":0.1,"big":1e21,"small":1e-7,"neg":-3.5,"whole":12000,"s":"a<b>&c","t":true,"z":null,"list":[1,"a",true,null],"obj":{"b":2,"a":1},"empty":[],"nested":{"x":{"y":"deep"}},"items":[{"name":"one","n":1},{"name":"two","n":2}],"zero":0,"blank":""}`

var cases = []tc{
	{Name: "field", Template: "{{.phase}}", Data: focus},
	{Name: "mmss", Template: "{{mmss .remaining}}", Data: focus},
	{Name: "mmss rounding", Template: "{{mmss 90.7}} {{mmss 5}} {{mmss 0}} {{mmss 3600}}", Data: `{}`},
	{Name: "text around", Template: "focus: {{.phase}}, {{mmss .remaining}} left", Data: focus},
	{Name: "numbers", Template: "{{.n}} {{.f}} {{.big}} {{.small}} {{.neg}} {{.whole}} {{.zero}}", Data: mixed},
	{Name: "texts unescaped", Template: "{{.s}}", Data: mixed},
	{Name: "booleans and null", Template: "{{.t}} {{.z}}", Data: mixed},
	{Name: "missing", Template: "{{.nope}} {{.nested.nope}} {{.nope.deeper}}", Data: mixed},
	{Name: "list", Template: "{{.list}}", Data: mixed},
	{Name: "map", Template: "{{.obj}}", Data: mixed},
	{Name: "empty list", Template: "{{.empty}}", Data: mixed},
	{Name: "nested field", Template: "{{.nested.x.y}}", Data: mixed},
	{Name: "dot", Template: "{{.}}", Data: `{"b":[1,{"c":null}],"a":"x"}`},
	{Name: "root scalar", Template: "{{.}}", Data: `true`},
	{Name: "root null", Template: "{{.}}|{{.x}}", Data: `null`},
	{Name: "field of text", Template: "{{.s.x}}", Data: mixed},
	{Name: "field of null", Template: "{{.z.x}}", Data: mixed},
	{Name: "variables", Template: "{{$p := .phase}}{{$p}} {{$}}", Data: `{"phase":"work"}`},
	{Name: "variable assign", Template: "{{$x := 1}}{{if true}}{{$x = 2}}{{end}}{{$x}}", Data: `{}`},
	{Name: "variable field", Template: "{{$n := .nested}}{{$n.x.y}}", Data: mixed},
	{Name: "pipe", Template: "{{.remaining | mmss}}", Data: focus},
	{Name: "pipe printf", Template: `{{.phase | printf "%s!"}}`, Data: focus},
	{Name: "if", Template: "{{if .t}}yes{{end}}{{if .zero}}no{{end}}", Data: mixed},
	{Name: "if else", Template: "{{if .blank}}a{{else}}b{{end}}", Data: mixed},
	{Name: "else if", Template: "{{if eq .phase \"break\"}}rest{{else if eq .phase \"work\"}}work{{else}}idle{{end}}", Data: focus},
	{Name: "if truth", Template: "{{if .empty}}1{{end}}{{if .list}}2{{end}}{{if .obj}}3{{end}}{{if .z}}4{{end}}{{if .nope}}5{{end}}{{if .f}}6{{end}}", Data: mixed},
	{Name: "range list", Template: "{{range .list}}[{{.}}]{{end}}", Data: mixed},
	{Name: "range index", Template: "{{range $i, $e := .items}}{{$i}}={{$e.name}} {{end}}", Data: mixed},
	{Name: "range one variable", Template: "{{range $e := .items}}{{$e.n}}{{end}}", Data: mixed},
	{Name: "range map sorted", Template: "{{range $k, $v := .obj}}{{$k}}:{{$v}} {{end}}", Data: mixed},
	{Name: "range else", Template: "{{range .empty}}x{{else}}none{{end}}", Data: mixed},
	{Name: "range missing", Template: "{{range .nope}}x{{else}}none{{end}}", Data: mixed},
	{Name: "range text", Template: "{{range .s}}x{{end}}", Data: mixed},
	{Name: "range dot and root", Template: "{{range .items}}{{.name}}@{{$.zero}} {{end}}", Data: mixed},
	{Name: "with", Template: "{{with .nested.x}}{{.y}}{{end}}", Data: mixed},
	{Name: "with else", Template: "{{with .nope}}{{.}}{{else}}none{{end}}", Data: mixed},
	{Name: "with variable", Template: "{{with $x := .phase}}{{$x}}{{end}}", Data: focus},
	{Name: "trim markers", Template: "a  {{- .phase -}}  b\n{{- \" c\" }}", Data: focus},
	{Name: "trim newline", Template: "{{range .items -}}\n  {{.name}}\n{{- end}}", Data: mixed},
	{Name: "comment", Template: "a{{/* a comment */}}b{{- /* trimmed */ -}} c", Data: `{}`},
	{Name: "string literals", Template: "{{\"q\\\"\\t\\u00e9\"}}{{`raw\\n`}}{{'a'}}", Data: `{}`},
	{Name: "number literals", Template: "{{1}} {{1.5}} {{0x10}} {{1e3}} {{-2}} {{1_000}}", Data: `{}`},
	{Name: "bool nil literals", Template: "{{true}} {{false}} {{print nil}}", Data: `{}`},
	{Name: "print", Template: "{{print 1 2 \"a\" \"b\" 3 .t .z}}", Data: mixed},
	{Name: "print floats", Template: "{{print .f .n}}", Data: mixed},
	{Name: "println", Template: "{{println \"a\" 1}}", Data: `{}`},
	{Name: "printf", Template: "{{printf \"%d|%5.1f|%s|%q|%v|%x|%t|%%\" 3 .f .phase .phase .list 255 true}}", Data: `{"f":2.25,"phase":"work","list":[1,2]}`},
	{Name: "printf float as d", Template: "{{printf \"%d\" .n}}", Data: mixed},
	{Name: "printf map", Template: "{{printf \"%v\" .obj}}", Data: mixed},
	{Name: "printf missing", Template: "{{printf \"%s %s\" \"a\"}}", Data: `{}`},
	{Name: "len", Template: "{{len .list}} {{len .obj}} {{len .s}} {{len .empty}} {{len \"héllo\"}}", Data: mixed},
	{Name: "index", Template: "{{index .list 1}} {{index .obj \"b\"}} {{index .items 0 \"name\"}} {{index .obj \"nope\"}}", Data: mixed},
	{Name: "index out of range", Template: "{{index .list 9}}", Data: mixed},
	{Name: "comparisons", Template: "{{eq .phase \"work\"}} {{ne .phase \"work\"}} {{lt 1 2}} {{le 2 2}} {{gt \"b\" \"a\"}} {{ge 1.5 2.5}}", Data: focus},
	{Name: "eq many", Template: "{{eq .phase \"a\" \"work\"}}", Data: focus},
	{Name: "eq field number", Template: "{{eq .remaining 1500.0}} {{lt .remaining 60.0}}", Data: focus},
	{Name: "eq float and int", Template: "{{eq .remaining 1500}}", Data: focus},
	{Name: "eq missing", Template: "{{eq .nope .nope}}", Data: `{}`},
	{Name: "and or not", Template: "{{and 1 0 2}} {{and 1 2}} {{or 0 \"\" \"x\"}} {{or 0 \"\"}} {{not .t}} {{not 0}}", Data: mixed},
	{Name: "and short circuit", Template: "{{and .zero (index .list 99)}}", Data: mixed},
	{Name: "parens", Template: "{{printf \"%s-%s\" (print .phase) (mmss .remaining)}}", Data: focus},
	{Name: "parens field", Template: "{{(.nested).x.y}}", Data: mixed},
	{Name: "chained pipe", Template: "{{.remaining | mmss | printf \"%s left\" | len}}", Data: focus},
	{Name: "dollar alone", Template: "{{$.phase}}", Data: focus},
	{Name: "alerted event", Template: "{{.event.name}} played {{len .rules}}: {{range $i, $r := .rules}}{{if $i}}, {{end}}{{$r}}{{end}}", Data: `{"event":{"source":"cli","name":"build.failed"},"rules":["CI failed","Ping"],"at":"2026-12-17T09:00:00Z"}`},
	{Name: "paused", Template: "{{if .}}off{{else}}on{{end}}", Data: `true`},
	{Name: "unicode", Template: "{{.s}} · {{len .s}}", Data: `{"s":"€uro"}`},
	{Name: "space in action", Template: "{{ .phase }}{{  mmss  .remaining  }}", Data: focus},

	{Name: "nested range scope", Template: "{{range $i, $e := .items}}{{range $j, $c := $.list}}{{if eq $j 0}}{{$i}}{{$e.name}}{{end}}{{end}}{{end}}", Data: mixed},
	{Name: "range map two variables", Template: "{{range $k, $v := .obj}}{{$k}}={{$v}};{{end}}", Data: mixed},
	{Name: "range root map", Template: "{{range .}}{{.}},{{end}}", Data: `{"b":2,"a":"x","c":null}`},
	{Name: "redeclare in range", Template: "{{$x := 0}}{{range .list}}{{$x := .}}{{end}}{{$x}}", Data: mixed},
	{Name: "assign in range", Template: "{{$last := \"\"}}{{range .items}}{{$last = .name}}{{end}}{{$last}}", Data: mixed},
	{Name: "printf widths", Template: "{{printf \"%5s|%-5d|%08.3f|%x|%X|%o|%e|%g\" \"ab\" 42 3.14159 \"hi\" 255 8 1234.5678 .f}}", Data: mixed},
	{Name: "printf nil and missing", Template: "{{printf \"%v %s %d\" .z .nope .t}}", Data: mixed},
	{Name: "printf extra", Template: "{{printf \"%d\" 1 2}}", Data: `{}`},
	{Name: "print lists of maps", Template: "{{print .items}}", Data: mixed},
	{Name: "println list", Template: "{{println .list .obj}}", Data: mixed},
	{Name: "pipe into len", Template: "{{.list | len}} {{.s | printf \"%q\"}}", Data: mixed},
	{Name: "and or values", Template: "{{and .t .s}} {{or .zero .blank .z}} {{or .nope \"dflt\"}}", Data: mixed},
	{Name: "with null", Template: "{{with .z}}x{{else}}null{{end}}", Data: mixed},
	{Name: "not missing", Template: "{{not .nope}} {{not .list}}", Data: mixed},
	{Name: "map field", Template: "{{.obj.a}} {{.obj.zz}}", Data: mixed},
	{Name: "deep missing", Template: "{{.nested.nope.deeper.still}}", Data: mixed},
	{Name: "hex escape", Template: "{{\"\\x41\\101\\U0001F600\"}}", Data: `{}`},
	{Name: "unicode keys", Template: "{{.héllo}}", Data: `{"héllo":"ok"}`},
	{Name: "comparisons on strings", Template: "{{lt \"a\" \"b\"}} {{le \"b\" \"a\"}} {{ge \"b\" \"b\"}} {{gt 2 1}} {{ne 1 2}}", Data: `{}`},
	{Name: "eq null", Template: "{{eq .z .nope}}", Data: mixed},
	{Name: "index nested", Template: "{{index .nested \"x\" \"y\"}} {{index .items 1 \"n\"}}", Data: mixed},
	{Name: "multiline", Template: "line one\n{{.phase}}\n{{mmss .remaining}}\n", Data: focus},
	{Name: "float rendering", Template: "{{.a}} {{.b}} {{.c}} {{.d}} {{.e}}", Data: `{"a":123456789,"b":1.5e-5,"c":100000000000000000000,"d":-0.0,"e":2.5e+300}`},
	{Name: "parse error line two", Template: "ok\n{{if}}", Data: focus},
	{Name: "parse non-function arguments", Template: "{{1 2}}", Data: focus},
	{Name: "parse unclosed paren", Template: "{{(print 1}}", Data: focus},
	{Name: "parse bad comment end", Template: "{{/* x */ .}}", Data: focus},
	{Name: "parse dot field after literal", Template: "{{\"a\".b}}", Data: focus},
	{Name: "exec field argument", Template: "{{.phase 1}}", Data: focus},
	{Name: "exec len missing", Template: "{{len .nope}}", Data: focus},
	{Name: "exec index missing", Template: "{{index .nope 1}}", Data: focus},
	{Name: "exec eq lists", Template: "{{eq .list .list}}", Data: mixed},
	{Name: "exec error line two", Template: "a\nb {{len .f}}", Data: mixed},
	{Name: "exec mmss missing", Template: "{{mmss .nope}}", Data: focus},
	{Name: "exec long context", Template: "{{index .items 0 \"name\" \"more\" \"andmore\"}}", Data: mixed},
	{Name: "parse unclosed action", Template: "{{.phase", Data: focus},
	{Name: "parse unknown function", Template: "{{nosuch .phase}}", Data: focus},
	{Name: "parse missing end", Template: "{{if .t}}x", Data: focus},
	{Name: "parse stray end", Template: "x{{end}}", Data: focus},
	{Name: "parse undefined variable", Template: "{{$x}}", Data: focus},
	{Name: "parse empty action", Template: "{{}}", Data: focus},
	{Name: "parse bad number", Template: "{{1x}}", Data: focus},
	{Name: "parse unterminated string", Template: "{{\"abc}}", Data: focus},
	{Name: "parse unclosed comment", Template: "{{/* x }}", Data: focus},
	{Name: "parse else outside", Template: "{{else}}", Data: focus},

	{Name: "exec mmss text", Template: "{{mmss .phase}}", Data: focus},
	{Name: "exec len of number", Template: "{{len .remaining}}", Data: focus},
	{Name: "exec compare kinds", Template: "{{lt .phase 1}}", Data: focus},
	{Name: "exec index text key", Template: "{{index .list \"a\"}}", Data: mixed},
	{Name: "exec field of number", Template: "{{.remaining.x}}", Data: focus},
}

func mmss(seconds float64) string {
	s := int(seconds)
	return fmt.Sprintf("%d:%02d", s/60, s%60)
}

func main() {
	for i := range cases {
		c := &cases[i]
		t, err := template.New("format").Funcs(template.FuncMap{"mmss": mmss}).Parse(c.Template)
		if err != nil {
			c.ParseErr = err.Error()
			continue
		}
		var data any
		if err := json.Unmarshal([]byte(c.Data), &data); err != nil {
			panic(c.Name + ": " + err.Error())
		}
		var out strings.Builder
		if err := t.Execute(&out, data); err != nil {
			c.ExecErr = err.Error()
		}
		c.Out = out.String()
	}
	f, err := os.Create("testdata/template_cases.json")
	if err != nil {
		panic(err)
	}
	enc := json.NewEncoder(f)
	enc.SetEscapeHTML(false)
	enc.SetIndent("", "  ")
	if err := enc.Encode(cases); err != nil {
		panic(err)
	}
	f.Close()
}
